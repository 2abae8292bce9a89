#include "tools/caller_names.h"

#include <cstdint>

#include "platform/cp437.h"

namespace tvx {

namespace {

constexpr size_t kMaxName = 35;

// The code point of the sequence at `at`, and its length; 0 length when broken.
char32_t Decode(const std::string& text, size_t at, size_t& length) {
  char32_t cp = 0;
  length = Utf8SequenceAt(text, at, cp);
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
