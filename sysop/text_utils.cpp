// Small text helpers shared by the whole door.
#include "sysop/text_utils.h"

#include <algorithm>
#include <cstdint>

namespace tvx {

std::string NumText(int32_t n) {
  return std::to_string(n);
}

std::string HexText(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // The callers pass 1 to 8; anything else is kept within that range.
  if (digits < 0) digits = 0;
  // Eight digits cover all 32 bits and keep the shift at 28 or less; a shift by 32 would be
  // undefined.
  if (digits > 8) digits = 8;
  std::string text;
  // Digits are taken from the low end and put in front, so higher ones are dropped: 0x1A2B with 2
  // digits gives \"2B\".
  for (int i = 0; i < digits; ++i) text.insert(text.begin(), kDigits[(value >> (4 * i)) & 0x0F]);
  return text;
}

std::string RepeatChar(char ch, int n) {
  // A negative count must stop here, as the cast to size_t would make it huge.
  if (n <= 0) return std::string();
  if (n > static_cast<int>(kMaxText)) n = static_cast<int>(kMaxText);
  return std::string(static_cast<size_t>(n), ch);
}

std::string Spaces(int n) {
  return RepeatChar(' ', n);
}

std::string PadText(const std::string& text, int width, char fill) {
  if (width <= 0) return std::string();
  if (width > static_cast<int>(kMaxText)) width = static_cast<int>(kMaxText);
  std::string result(static_cast<size_t>(width), fill);
  // Text stays at the left and is cut at the width: \"AB\" at width 4 with '.' gives \"AB..\", and
  // \"ABCDE\" gives \"ABCD\".
  result.replace(0, std::min(text.size(), result.size()), text, 0,
                 std::min(text.size(), result.size()));
  return result;
}

std::string UpperCase(const std::string& text) {
  std::string result = CutText(text, kMaxText);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string CutText(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(0, n);
}

bool IntegerOfText(const std::string& text, int32_t& value) {
  value = 0;
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == text.size()) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // One above INT32_MAX is let through so that -2147483648 can be read; the check after the sign
    // is applied refuses +2147483648. Stopping inside the loop also keeps a long row of digits
    // from overflowing n.
    if (n > INT32_MAX + int64_t{1}) return false;
  }
  n = negative ? -n : n;
  if (n > INT32_MAX) return false;
  value = static_cast<int32_t>(n);
  return true;
}

std::string TwoDigits(int n) {
  if (n >= 0 && n <= 9) return "0" + NumText(n);
  return NumText(n);
}

}  // namespace tvx
