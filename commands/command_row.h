// One command as a row: the words that name it, how its argument is read, who may run it
// and what it runs. Each command's row lies in the command's own file.
#pragma once
#include <cstdint>

#include "commands/command_context.h"
#include "commands/parse_line_argument.h"

namespace tvx {

enum class WordMatch {
  Whole,        // the whole text after the slash, any spelling listed
  FirstLetter,  // its first letter alone, whatever follows
  Shortened,    // its first word is Words[0] or a leading part of it no shorter than Words[1]
};

enum class ArgumentForm {
  None,        // nothing after the letter is read
  LineNumber,  // a line or channel number, then text (see ParseLineArgument)
  Text,        // the text after the first word, blanks around it trimmed
};

// Callers below one of the sysop's levels are told why and nothing runs.
struct CommandAccess {
  uint16_t CommandSettings::*Level;  // nullptr: every caller
  const char* Refusal;
};

constexpr CommandAccess kEveryCaller{nullptr, nullptr};

struct CommandRow {
  WordMatch Match;
  const char* Words[3];  // upper case
  ArgumentForm Argument;
  CommandAccess Access;
  void (*Run)(CommandContext& c, const LineArgument& arg);
};

}  // namespace tvx
