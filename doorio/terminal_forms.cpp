// The caller's terminal forms as pure byte builders, and the FOSSIL speed codes.
#include "doorio/terminal_forms.h"

#include <initializer_list>

#include "platform/text_utils.h"

namespace tvx {
namespace {

// PC colour index 0-7 to ANSI colour number.
const int kAnsiNumber[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ClampTo(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The 7-bit look-alike of each CP437 code from 80h to FFh.
struct PlainTable {
  char Map[128];
  PlainTable() {
    for (char& c : Map) c = ' ';  // "all other codes from 80h up"
    auto set = [this](char to, std::initializer_list<int> codes) {
      for (int code : codes) Map[code - 0x80] = to;
    };
    auto range = [this](char to, int from, int last) {
      for (int code = from; code <= last; ++code) Map[code - 0x80] = to;
    };
    set('c', {0x80, 0x87, 0x9B});
    set('u', {0x81, 0x96, 0x97, 0x9A, 0xA3});
    set('e', {0x82, 0x88, 0x89, 0x8A, 0x90});
    set('a', {0x83, 0x84, 0x85, 0x86, 0x8E, 0x8F, 0x91, 0x92, 0xA0, 0xA6, 0xE0});
    set('i', {0x8B, 0x8C, 0x8D, 0xA1, 0xAD});
    set('o', {0x93, 0x94, 0x95, 0x99, 0xA2, 0xA7, 0xE9});
    set('y', {0x98, 0x9D});
    set('f', {0x9C, 0x9F});
    set('P', {0x9E});
    set('n', {0xA4, 0xA5, 0xFC});
    set('<', {0xAE});
    set('>', {0xAF});
    set('b', {0xE1});
    set('E', {0xE4});
    set('0', {0xED});
    set('=', {0xF0});
    set('/', {0xF6});
    set('.', {0xF8, 0xF9, 0xFA});
    set('2', {0xFD});
    set('|', {0xB3, 0xBA, 0xDD, 0xDE});
    set('-', {0xC4, 0xCD, 0xDC, 0xDF});
    range('+', 0xB0, 0xB2);
    range('+', 0xB4, 0xB9);
    range('+', 0xBB, 0xC3);
    range('+', 0xC5, 0xCC);
    range('+', 0xCE, 0xDB);
  }
};

const PlainTable kPlain;

}  // namespace

TerminalForm TerminalFormOf(bool ansiMode, bool avatarMode) {
  if (avatarMode) return TerminalForm::Avatar;
  return ansiMode ? TerminalForm::Ansi : TerminalForm::Plain;
}

std::string AnsiColour(uint16_t attr) {
  std::string seq = "\x1b[0;";
  unsigned a = attr;
  if (a >= 128) {
    seq += "5;";
    a -= 128;
  }
  const unsigned b = (a >> 4) & 0x07;
  unsigned f = a & 0x0F;
  if (f > 7) {
    seq += "1;";
    f -= 8;
  }
  seq += "3" + NumText(kAnsiNumber[f]) + ";4" + NumText(kAnsiNumber[b]) + "m";
  return seq;
}

std::string AvatarColour(uint16_t attr) {
  std::string seq = {'\x16', '\x01', static_cast<char>(attr & 0x7F)};
  if (attr >= 0x80) seq += "\x16\x02";
  return seq;
}

std::string AnsiCursorMove(int n, int direction) {
  static const char kLetters[4] = {'A', 'B', 'D', 'C'};  // up, down, left, right
  if (direction < kCursorUp || direction > kCursorRight) return std::string();
  return "\x1b[" + NumText(n) + kLetters[direction];
}

std::string AvatarCursorMove(int n, int direction) {
  static const char kCodes[4] = {'\x03', '\x04', '\x05', '\x06'};  // up, down, left, right
  if (direction < kCursorUp || direction > kCursorRight) return std::string();
  // n moves of two bytes each; kept within one 255-character text (127 moves).
  n = ClampTo(n, 0, static_cast<int>(kMaxText / 2));
  std::string seq;
  for (int i = 0; i < n; ++i) {
    seq += '\x16';
    seq += kCodes[direction];
  }
  return seq;
}

std::string AnsiPlaceCursor(int col, int row) {
  col = ClampTo(col, 0, 80);
  row = ClampTo(row, 0, 24);
  return "\x1b[" + NumText(row) + ";" + NumText(col) + "H";
}

std::string AvatarPlaceCursor(int col, int row) {
  col = ClampTo(col, 0, 80);
  row = ClampTo(row, 0, 24);
  return std::string{'\x16', '\x08', static_cast<char>(row), static_cast<char>(col)};
}

std::string AnsiClearToLineEnd() {
  return "\x1b[0K";
}

std::string AvatarClearToLineEnd() {
  return "\x16\x07";
}

std::string ToPlainAscii(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) c = kPlain.Map[u - 0x80];
  }
  return result;
}

std::string PackRepeats(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char p = '\0';
  int k = 0;  // repeats of p held back
  for (char ch : text) {
    if (ch == p) {
      // A count is one byte; texts of up to 255 characters never reach this.
      if (k == 255) {
        out += '\x19';
        out += p;
        out += static_cast<char>(k);
        k = 0;
      }
      ++k;
    } else {
      if (k < 7) {
        out.append(static_cast<size_t>(k), p);
      } else {
        out += '\x19';
        out += p;
        out += static_cast<char>(k);
      }
      out += ch;
      k = 0;
    }
    p = ch;
  }
  if (k > 0) {
    if (k >= 7) {
      out += '\x19';
      out += p;
      out += static_cast<char>(k);
    } else {
      out.append(static_cast<size_t>(k), p);
    }
  }
  return out;
}

int BaudCode(uint16_t rate) {
  // A rate outside the table takes the code of the highest listed rate not above
  // it: below 300 gives 2 (as 300), above 38400 gives 1 (as 38400), e.g. 14400 gives 7.
  if (rate >= 38400) return 1;
  if (rate >= 19200) return 0;
  if (rate >= 9600) return 7;
  if (rate >= 4800) return 6;
  if (rate >= 2400) return 5;
  if (rate >= 1200) return 4;
  if (rate >= 600) return 3;
  return 2;
}

}  // namespace tvx
