// The PC character set as Unicode, for drawing the screen on a UTF-8 terminal.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// Every code has a visible glyph: 1-31 are the PC's graphic symbols, 0 a blank.
char32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(uint8_t ch);
std::string Utf8Encode(char32_t cp);
// The PC code showing this character, or -1 when the PC has none.
int Cp437FromUnicode(char32_t cp);
// A typed character in PC bytes: its own code, else the nearest the PC comes (o for ø, L
// for Ł, EUR for €, straight quotes for curly ones, '-' for dashes); "" when nothing does.
std::string NearestPcText(char32_t cp);

}  // namespace tvx
