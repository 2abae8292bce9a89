#include "platform/caller_name_key.h"

#include <cstdint>

#include "platform/text_utils.h"

namespace tvx {

namespace {

constexpr size_t kMaxName = 35;

bool ShowsNothing(char ch) {
  const uint8_t b = static_cast<uint8_t>(ch);
  return b <= 0x20 || b == 0x7F || b == 0xFF;
}

}  // namespace

std::string CallerNameKey(const std::string& name) {
  size_t first = 0;
  while (first < name.size() && ShowsNothing(name[first])) ++first;
  // Cut before the blanks go: what lies past the 35th character never reaches the door.
  const std::string cut = CutText(name.substr(first), kMaxName);
  std::string key;
  for (char ch : cut)
    if (!ShowsNothing(ch)) key += ch;
  return UpperCase(key);
}

bool SameCallerName(const std::string& a, const std::string& b) {
  const std::string key = CallerNameKey(a);
  return !key.empty() && key == CallerNameKey(b);
}

}  // namespace tvx
