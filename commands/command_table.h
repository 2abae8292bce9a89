// The caller's slash commands as rows of one table: the words that name a command, how
// its argument is read, who may run it and what it runs. The line editor hands each
// finished line here; each command's work is in the file named after it.
#pragma once
#include <cstdint>
#include <string>

#include "commands/command_context.h"
#include "commands/line_editor.h"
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

struct CommandRow {
  WordMatch Match;
  const char* Words[3];  // upper case
  ArgumentForm Argument;
  CommandAccess Access;
  void (*Run)(CommandContext& c, const LineArgument& arg);
};

struct CommandCall {
  const CommandRow* Row = nullptr;  // nullptr: no command has that word
  LineArgument Argument;
};

// A line that begins with "/": the first row its word matches, and its argument.
CommandCall ReadCommand(const std::string& line);

class CommandTable : public LineTaker {
 public:
  explicit CommandTable(CommandContext context) : c_(std::move(context)) {}

  // Chat text goes to the channel; a command runs if a row names it.
  void TakeLine(const std::string& line) override;
  // In yak each key goes to the partner.
  void TakeYakKey(uint8_t ch) override;

 private:
  CommandContext c_;
};

}  // namespace tvx
