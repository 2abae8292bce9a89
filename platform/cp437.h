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
// The length of the well-formed UTF-8 sequence at `at` (2 to 4), its code point in `cp`;
// 0 for ASCII, a broken, overlong or surrogate sequence, or one past U+10FFFF.
size_t Utf8SequenceAt(const std::string& text, size_t at, char32_t& cp);
// UTF-8 text as PC bytes, a character the PC lacks as its nearest (NearestPcText). Bytes
// that are not UTF-8 are taken as PC bytes already. False, with the first character that
// has no nearest in `lacking`, when there is one.
bool Utf8ToCp437Text(const std::string& utf8, std::string& pc, std::string& lacking);
// PC bytes as UTF-8; ASCII, controls included, stays itself.
std::string Cp437TextToUtf8(const std::string& pc);
// A typed character in PC bytes: its own code, else the nearest the PC comes (o for ø, L
// for Ł, EUR for €, straight quotes for curly ones, '-' for dashes); "" when nothing does.
std::string NearestPcText(char32_t cp);

}  // namespace tvx
