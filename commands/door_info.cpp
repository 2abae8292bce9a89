// /v: the door's version and how the caller's session is set.
#include "commands/caller_chat_state.h"
#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/logon_watch.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

const char kAuthorsCredit[] = " by the TOLVEX developers";
// Fixed text: a rebuild leaves this date and time as they are.
const char kCompiledLine[] = " Compiled on Thursday July 18, 1991   2:17:05 p.m. ";

// Prints the session's state from what is already in memory, with no table reload first. The
// title's two colours are set piece by piece; the 7 set before the credit then holds for the rest
// of the screen and after it.
void ShowDoorInfo(CommandContext& c, const LineArgument&) {
  DoorIo& io = c.Io;
  io.PrintLine("");
  io.TextColour = 12;
  io.PrintText(" TOLVEX ");
  io.TextColour = 11;
  io.PrintText("Version " + c.Settings.VersionText);
  io.TextColour = 7;
  io.PrintLine(kAuthorsCredit);
  io.PrintLine(kCompiledLine);
  io.PrintLine("");
  io.PrintLine(io.AvatarMode() ? " Avatar On" : " Avatar Off");
  io.PrintLine(io.AnsiMode() ? " ANSI On" : " ANSI Off");
  // A command-line logon shows no speed; otherwise the figure is the drop file's, not one measured
  // on the line.
  if (c.Self.CommandLineLogon)
    io.PrintLine(" Local Mode");
  else
    io.PrintLine(" Baud = " + NumText(c.Settings.DropFileBaud));
  io.PrintLine(" Line = " + c.Self.NodeText);
  io.PrintLine("");
  io.PrintLine(" You are on channel " + NumText(c.Tables.OwnChat().Channel));
  io.PrintLine(c.Logons.ShowLogonsOn() ? " Notify Logons Active" : " Notify Logins not Active");
  io.PrintLine(c.Chat.NoiseFilterOn() ? " Line noise filter Active"
                                      : " Line noise filter Not Active");
  io.PrintLine("");
}

}  // namespace

// Only the first letter counts, so "/v" and "/version" both match this row, and anything typed
// after it is ignored.
constexpr CommandRow kDoorInfoRow{
    WordMatch::FirstLetter, {"V"}, ArgumentForm::None, kEveryCaller, ShowDoorInfo};

}  // namespace tvx
