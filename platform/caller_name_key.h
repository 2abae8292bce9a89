// The form in which two callers' names are told apart: one callers cannot tell from
// another on the screen is the same name.
#pragma once
#include <string>

namespace tvx {

// A name in the PC's set as the door takes it (leading blanks off, the first 35
// characters), with everything that shows as nothing left out (blanks, control codes,
// the PC's hard blank 255) and the letters upper-cased.
std::string CallerNameKey(const std::string& name);
// Both names are one name; never for a name of nothing but blanks.
bool SameCallerName(const std::string& a, const std::string& b);

}  // namespace tvx
