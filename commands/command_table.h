// The caller's slash commands as one table of rows, tried in order. The line editor hands
// each finished line here; each command's row and work are in the file named after it.
#pragma once
#include <cstdint>
#include <string>

#include "commands/command_context.h"
#include "commands/command_row.h"
#include "commands/line_editor.h"
#include "commands/parse_line_argument.h"

namespace tvx {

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
