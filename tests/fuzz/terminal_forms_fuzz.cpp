// The byte builders of the caller's terminal forms on any numbers and texts: an ANSI
// colour read back gives its attribute, AVATAR repeats unpack to the text they
// packed, cursor forms stay within their bounds and the plain form is 7-bit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "doorio/terminal_forms.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tvx::FuzzCheck;

// ESC [ 0 ; [5 ;] [1 ;] 3f ; 4b m back to a PC attribute.
int ReadAnsiColour(const std::string& seq) {
  // The -1 for a malformed sequence can't equal an expected attribute, which is 0 to 255. The
  // prefix test also keeps back() off an empty string.
  if (seq.compare(0, 4, "\x1b[0;") != 0 || seq.back() != 'm') return -1;
  // ANSI has red in the lowest bit and blue in the highest, the PC the other way round, so 1 and 4
  // trade places, as do 3 and 6.
  static const int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI number to PC colour
  int attr = 0;
  size_t at = 4;
  std::vector<int> numbers;
  while (at < seq.size() - 1) {
    // The closing m checked above ends the last number, so the search finds a separator each time.
    size_t end = seq.find_first_of(";m", at);
    numbers.push_back(std::stoi(seq.substr(at, end - at)));
    at = end + 1;
  }
  // ESC[0;1;33;44m gives 0x08, 6 and 1 << 4, together 0x1E. A colour that is not named counts as
  // 0, black.
  for (int n : numbers) {
    if (n == 5)
      attr |= 0x80;
    else if (n == 1)
      attr |= 0x08;
    else if (n >= 30 && n <= 37)
      attr |= kPcColour[n - 30];
    else if (n >= 40 && n <= 47)
      attr |= kPcColour[n - 40] << 4;
    else
      return -1;
  }
  return attr;
}

std::string UnpackRepeats(const std::string& packed) {
  std::string out;
  for (size_t i = 0; i < packed.size(); ++i) {
    // A repeat is 19h, the character, then the count: 19h x 5 becomes xxxxx. A 19h with fewer than
    // two bytes after it is kept as text.
    if (packed[i] == '\x19' && i + 2 < packed.size()) {
      // Without the cast a count above 127 could turn negative where char is signed.
      out.append(static_cast<uint8_t>(packed[i + 2]), packed[i + 1]);
      i += 2;
    } else {
      out += packed[i];
    }
  }
  return out;
}

int Word(tvx::FuzzInput& in) {
  // Read in a statement of its own, so the low byte surely comes first. FFh FFh gives -1.
  int lo = in.Byte();
  return static_cast<int16_t>(lo | in.Byte() << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  uint16_t attr = static_cast<uint16_t>(Word(in));
  // The remainder keeps the sign, so direction runs from -5 to 5 and tries bad values on both
  // sides of the valid 0 to 3.
  int n = Word(in), direction = Word(in) % 6, col = Word(in), row = Word(in);
  std::string text = in.Rest();

  std::string ansi = tvx::AnsiColour(attr);
  // Any value from 0x80 up must blink, not just one with bit 7 set: 0x0100 is expected back as
  // 0x80.
  FuzzCheck(ReadAnsiColour(ansi) == ((attr & 0x7F) | (attr >= 0x80 ? 0x80 : 0)),
            "ANSI colour reads back another attribute");
  std::string avatar = tvx::AvatarColour(attr);
  FuzzCheck(avatar.size() == (attr >= 0x80 ? 5u : 3u) && avatar[0] == '\x16' &&
                avatar[1] == '\x01' && static_cast<uint8_t>(avatar[2]) == (attr & 0x7F),
            "AVATAR colour form");

  bool known = direction >= 0 && direction <= 3;
  std::string move = tvx::AnsiCursorMove(n, direction);
  // The letters stand for up, down, left and right. They are indexed only for a known direction;
  // any other must give an empty string.
  FuzzCheck(
      known ? move.compare(0, 2, "\x1b[") == 0 && move.back() == "ABDC"[direction] : move.empty(),
      "ANSI cursor move form");
  std::string avatarMove = tvx::AvatarCursorMove(n, direction);
  // One two-byte command per step, held to 0 to 127: n = 300 must give 254 bytes, n = -5 none.
  size_t moves = known ? static_cast<size_t>(n < 0 ? 0 : n > 127 ? 127 : n) : 0;
  FuzzCheck(avatarMove.size() == 2 * moves, "AVATAR cursor move count");
  for (size_t i = 0; i < avatarMove.size(); i += 2)
    FuzzCheck(avatarMove[i] == '\x16' && avatarMove[i + 1] == "\x03\x04\x05\x06"[direction],
              "AVATAR cursor move bytes");

  std::string place = tvx::AvatarPlaceCursor(col, row);
  // Row comes before column, and the size is tested before the bytes are read.
  FuzzCheck(place.size() == 4 && place[0] == '\x16' && place[1] == '\x08' &&
                static_cast<uint8_t>(place[2]) <= 24 && static_cast<uint8_t>(place[3]) <= 80,
            "AVATAR place cursor out of the screen");
  std::string ansiPlace = tvx::AnsiPlaceCursor(col, row);
  int placedRow = -1, placedCol = -1;
  // Both builders must bring col and row into bounds in the same way, so the AVATAR bytes serve as
  // the expected ANSI numbers.
  FuzzCheck(std::sscanf(ansiPlace.c_str(), "\x1b[%d;%dH", &placedRow, &placedCol) == 2 &&
                placedRow == static_cast<uint8_t>(place[2]) &&
                placedCol == static_cast<uint8_t>(place[3]),
            "ANSI and AVATAR place the cursor apart");

  std::string plain = tvx::ToPlainAscii(text);
  FuzzCheck(plain.size() == text.size(), "plain form changed the length");
  for (size_t i = 0; i < plain.size(); ++i)
    FuzzCheck(static_cast<uint8_t>(text[i]) < 0x80 ? plain[i] == text[i]
                                                   : static_cast<uint8_t>(plain[i]) < 0x80,
              "plain form");

  std::string packed = tvx::PackRepeats(text);
  FuzzCheck(packed.size() <= text.size(), "packing made the text longer");
  // A 19h already in the text would look like a repeat to UnpackRepeats, so such texts get only
  // the length check.
  if (text.find('\x19') == std::string::npos)
    FuzzCheck(UnpackRepeats(packed) == text, "repeats unpack to another text");

  int code = tvx::BaudCode(static_cast<uint16_t>(attr));
  FuzzCheck(code >= 0 && code <= 7, "speed code");
  return 0;
}
