// What a caller types at the demo board's name prompt, before the character set of
// the caller's terminal is known: kept as typed, read in that set once it is.
#pragma once
#include <string>

namespace tvx {

// Drops the last character typed: a whole UTF-8 sequence when the text ends in one,
// else one byte (a letter of the PC's set).
void EraseLastTyped(std::string& typed);

// The name in the PC's character set (CP437), at most 35 characters, blanks trimmed.
// From UTF-8, a letter the PC lacks becomes its nearest (ø is o, Ł is L) or is left out;
// from the PC's set, control codes and 255 are left out.
std::string NameInPcCharset(const std::string& typed, bool utf8);

}  // namespace tvx
