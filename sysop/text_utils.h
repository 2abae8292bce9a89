// Small text helpers. Texts are CP437 bytes; results are cut at 255 characters.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

constexpr size_t kMaxText = 255;

std::string NumText(int32_t n);
std::string HexText(uint32_t value, int digits);
std::string RepeatChar(char ch, int n);
std::string Spaces(int n);
std::string PadText(const std::string& text, int width, char fill);
std::string UpperCase(const std::string& text);
// The first n characters (all of a shorter text).
std::string CutText(const std::string& text, size_t n);
// Two-digit node text: 5 gives "05".
std::string TwoDigits(int n);
// A decimal number after leading spaces, with an optional sign ("+5" is 5); false, and
// 0, when the text is anything else or out of the 32-bit range.
bool IntegerOfText(const std::string& text, int32_t& value);

}  // namespace tvx
