#include "platform/key_decoder.h"

namespace tvx {

namespace {

constexpr char kEsc = 0x1B;
// A parameter run longer than this is noise, not a key.
constexpr size_t kMaxSequence = 32;

// PC scan codes of the letter keys, for Alt-letter.
int AltLetterScan(char ch) {
  static const int kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'a' && ch <= 'z') return kScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kScan[ch - 'A'];
  return -1;
}

// SS3 and the letter finals of CSI: arrows, Home/End, F1-F4.
int FinalLetterScan(char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return kScanF1;
    case 'Q': return kScanF2;
    case 'R': return kScanF3;
    case 'S': return kScanF4;
    default: return -1;
  }
}

// ESC [ n ~ keys.
int TildeScan(int n) {
  switch (n) {
    case 1:
    case 7: return 71;  // Home
    case 2: return 82;  // Insert
    case 3: return 83;  // Delete
    case 4:
    case 8: return 79;  // End
    case 5: return 73;  // Page Up
    case 6: return 81;  // Page Down
    case 11: return kScanF1;
    case 12: return kScanF2;
    case 13: return kScanF3;
    case 14: return kScanF4;
    case 15: return kScanF5;
    case 17: return 64;
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    default: return -1;
  }
}

bool IsCsiMiddle(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;
}
bool IsCsiFinal(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// The first number of a CSI parameter string, or -1.
int LeadingNumber(const std::string& params) {
  int n = -1;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = (n < 0 ? 0 : n * 10) + (c - '0');
    if (n > 9999) return -1;
  }
  return n;
}

}  // namespace

void KeyDecoder::Feed(const std::string& bytes) {
  buffer_ += bytes;
  Decode(false);
}

void KeyDecoder::Timeout() {
  Decode(true);
}

int KeyDecoder::ReadKey() {
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

// final: nothing more is coming, so a prefix that is still open is taken as it stands.
void KeyDecoder::Decode(bool final) {
  while (!buffer_.empty())
    if (!DecodeOne(final)) return;
}

void KeyDecoder::Extended(int scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

bool KeyDecoder::DecodeOne(bool final) {
  unsigned char b = static_cast<unsigned char>(buffer_[0]);
  if (b != kEsc) {
    // A NUL would read as the prefix of an extended key; the PC gives Ctrl-@ as 0, 3.
    if (b == 0) {
      Extended(3);
    } else if (b == 0x7F) {
      keys_.push_back(8);  // a terminal's Backspace key sends DEL; the PC's gives BS
    } else {
      keys_.push_back(b);
    }
    buffer_.erase(0, 1);
    return true;
  }
  if (buffer_.size() < 2) {
    if (!final) return false;
    keys_.push_back(27);
    buffer_.clear();
    return true;
  }
  const char second = buffer_[1];
  if (second == '[') return DecodeCsi(final);
  if (second == 'O') return DecodeSs3(final);
  int alt = AltLetterScan(second);
  if (alt >= 0) {
    Extended(alt);
    buffer_.erase(0, 2);
    return true;
  }
  // ESC before anything else: the ESC key, then that key on its own.
  keys_.push_back(27);
  buffer_.erase(0, 1);
  return true;
}

bool KeyDecoder::DecodeCsi(bool final) {
  if (buffer_.size() >= 3 && buffer_[2] == '[') {
    // Linux console F1-F5: ESC [ [ A..E.
    if (buffer_.size() < 4) {
      if (!final) return false;
      buffer_.clear();
      return true;
    }
    char f = buffer_[3];
    if (f >= 'A' && f <= 'E') Extended(kScanF1 + (f - 'A'));
    buffer_.erase(0, 4);
    return true;
  }
  size_t i = 2;
  while (i < buffer_.size() && i < kMaxSequence &&
         IsCsiMiddle(static_cast<unsigned char>(buffer_[i]))) {
    ++i;
  }
  if (i >= kMaxSequence) {
    // Runaway parameters: keep swallowing them, marked private so no key comes of it.
    buffer_.replace(0, i, "\x1b[?");
    return true;
  }
  if (i == buffer_.size()) {
    if (!final) return false;
    buffer_.clear();  // cut short: swallow what came
    return true;
  }
  unsigned char f = static_cast<unsigned char>(buffer_[i]);
  if (!IsCsiFinal(f)) {
    // Not a sequence after all: drop what was read of it, decode the rest as keys.
    buffer_.erase(0, i);
    return true;
  }
  std::string params = buffer_.substr(2, i - 2);
  // Private sequences (ESC [ ? ... and the like) are replies and modes, never keys.
  bool isPrivate = !params.empty() && params[0] >= '<' && params[0] <= '?';
  int scan = isPrivate  ? -1
             : f == '~' ? TildeScan(LeadingNumber(params))
                        : FinalLetterScan(static_cast<char>(f));
  if (scan >= 0) Extended(scan);
  buffer_.erase(0, i + 1);
  return true;
}

bool KeyDecoder::DecodeSs3(bool final) {
  if (buffer_.size() < 3) {
    if (!final) return false;
    Extended(AltLetterScan('O'));
    buffer_.clear();
    return true;
  }
  unsigned char f = static_cast<unsigned char>(buffer_[2]);
  if (IsCsiFinal(f)) {
    int scan = FinalLetterScan(static_cast<char>(f));
    if (scan >= 0) {
      Extended(scan);
    } else if (f == 'M') {
      keys_.push_back(13);  // keypad Enter
    }
    buffer_.erase(0, 3);
    return true;
  }
  // Alt-O followed by an ordinary key.
  Extended(AltLetterScan('O'));
  buffer_.erase(0, 2);
  return true;
}

}  // namespace tvx
