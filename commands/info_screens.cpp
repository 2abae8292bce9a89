/*
 * Builds and prints three screens for the caller: help, session details and time left. Help
 * prefers a display file and falls back to the built-in lines, while the other two are put
 * together from the settings, the node tables and the time limits at the moment of asking. Each
 * handler sets the text colour on the shared DoorIo, which keeps it after the handler returns, so
 * each one that changes it also sets the colour that later output starts from.
 */
#include "commands/info_screens.h"

#include "commands/command_context.h"
#include "commands/line_editor.h"
#include "commands/parse_line_argument.h"
#include "doorio/display_file.h"
#include "doorio/door_io.h"
#include "doorio/time_limits.h"
#include "exchange/logon_watch.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
const char kAuthorsCredit[] = " by the TOLVEX developers";
const char kCompiledLine[] = " Compiled on Thursday July 18, 1991   2:17:05 p.m. ";
}  // namespace

const std::vector<std::string>& BuiltInHelpLines() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> kLines = {
      "/HELP  Help   /QUIT quit",
      "/H /?     /Q",
      "",
      "/w Who is in chat and on the board",
      "/s,xx Send Private message to person on node x",
      "/y,xx YAK to user on line xx (You can see their typing)",
      "/i,xx ON/OFF  Ignore a lines messages",
      "/c,xx Change to channel xx",
      "/t Time left on board",
      "/topic [text] Show or set the channel's topic",
      "/rooms Channels where somebody is",
      "/f Toggle Line Noise filter",
      "/l Show when people log onto the bbs",
      "/v Show General Info",
      "/me xx Say what you do: /me waves shows * NAME waves",
  };
  return kLines;
}

std::string TimeLeftLine(int minutesLeft) {
  return "Time left [" + NumText(minutesLeft) + "] mins";
}

// Tries "chathelp" by its bare name, then under TextFilesPath, and stops at the first that is
// shown. The path is joined as it stands, so a directory there must already end in its separator.
void ShowHelp(CommandContext& c, const LineArgument&) {
  if (ShowDisplayFile(c.Io, "chathelp", c.BetweenDisplayLines)) return;
  if (ShowDisplayFile(c.Io, c.Settings.TextFilesPath + "chathelp", c.BetweenDisplayLines)) return;
  c.Io.TextColour = c.Settings.HelpColour;
  for (const std::string& line : BuiltInHelpLines()) c.Io.PrintLine(line);
  // Without this, whatever is printed next would come out in the help colour.
  c.Io.TextColour = c.Settings.NormalColour;
}

void ShowInfo(CommandContext& c, const LineArgument&) {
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
  io.PrintLine(io.AvatarMode ? " Avatar On" : " Avatar Off");
  io.PrintLine(io.AnsiMode ? " ANSI On" : " ANSI Off");
  // The speed comes from the drop file settings read at start-up, and is left out for a
  // command-line logon.
  if (c.Self.CommandLineLogon)
    io.PrintLine(" Local Mode");
  else
    io.PrintLine(" Baud = " + NumText(c.Settings.DropFileBaud));
  io.PrintLine(" Line = " + c.Self.NodeText);
  io.PrintLine("");
  io.PrintLine(" You are on channel " + NumText(c.Tables.OwnChat().Channel));
  io.PrintLine(c.Logons.ShowLogonsOn ? " Notify Logons Active" : " Notify Logins not Active");
  io.PrintLine(c.Editor.NoiseFilterOn ? " Line noise filter Active"
                                      : " Line noise filter Not Active");
  io.PrintLine("");
}

void ShowTimeLeft(CommandContext& c, const LineArgument&) {
  // In local mode the command prints nothing at all.
  if (c.Io.LocalMode) return;
  c.Io.TextColour = 10;
  c.Io.PrintLine(TimeLeftLine(c.Limits.MinutesLeft()));
  // Ends on the fixed colour 7, whatever NormalColour is set to.
  c.Io.TextColour = 7;
}

}  // namespace tvx
