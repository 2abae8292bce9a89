// /i: another line's chat kept from the caller, or let through again.
#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"

namespace tvx {

namespace {
void ToggleIgnore(CommandContext& c, const LineArgument& arg) {
  c.Tables.ReloadNodeTables();
  if (arg.Number == 0 || c.Tables.Board(arg.Number).Line != arg.Number) {
    c.Io.PrintLine("No one on that line");
    return;
  }
  // Only the length of the word counts: two letters (ON) set, three (OFF) clear.
  const auto line = static_cast<uint16_t>(arg.Number);
  if (arg.Text.size() == 2)
    c.Exchange.SetLineIgnored(line, true);
  else if (arg.Text.size() == 3)
    c.Exchange.SetLineIgnored(line, false);
}
}  // namespace

constexpr CommandRow kIgnoreLineRow{
    WordMatch::FirstLetter, {"I"}, ArgumentForm::LineNumber, kEveryCaller, ToggleIgnore};

}  // namespace tvx
