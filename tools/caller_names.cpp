#include "tools/caller_names.h"

#include <cstdint>

#include "platform/cp437.h"

namespace tvx {

namespace {

constexpr size_t kMaxName = 35;

int SequenceLength(uint8_t lead) {
  return lead >= 0xC2 && lead <= 0xDF   ? 2
         : lead >= 0xE0 && lead <= 0xEF ? 3
         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                        : 0;
}

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The code point of the sequence at `at`, and its length; 0 length when broken.
char32_t Decode(const std::string& text, size_t at, size_t& length) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  length = static_cast<size_t>(SequenceLength(lead));
  if (length == 0 || at + length > text.size()) {
    length = 0;
    return 0;
  }
  char32_t cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const uint8_t b = static_cast<uint8_t>(text[at + k]);
    if (!IsContinuation(b)) {
      length = 0;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) length = 0;
  return cp;
}

std::string Trimmed(const std::string& name) {
  size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  std::string t = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (t.size() > kMaxName) t.resize(kMaxName);
  return t.substr(0, t.find_last_not_of(' ') + 1);
}

}  // namespace

void EraseLastTyped(std::string& typed) {
  if (typed.empty()) return;
  // A UTF-8 sequence ends the text when its lead, 2 to 4 bytes back, spans the rest.
  for (size_t back = 2; back <= 4 && back <= typed.size(); ++back) {
    size_t at = typed.size() - back, length = 0;
    Decode(typed, at, length);
    if (length == back) {
      typed.resize(at);
      return;
    }
  }
  typed.pop_back();
}

std::string NameInPcCharset(const std::string& typed, bool utf8) {
  std::string name;
  for (size_t i = 0; i < typed.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(typed[i]);
    if (b < 0x80 || !utf8) {
      if (b >= 0x20 && b != 0x7F && b != 0xFF) name += static_cast<char>(b);
      continue;
    }
    size_t length = 0;
    const char32_t cp = Decode(typed, i, length);
    if (length == 0) continue;  // a broken byte
    i += length - 1;
    // The PC's own letters where it has them, else the nearest (Łukasz is Lukasz).
    for (char pc : NearestPcText(cp))
      if (pc != '\xFF') name += pc;
  }
  return Trimmed(name);
}

}  // namespace tvx
