#include "commands/info_screens.h"

#include "commands/chat_command_set.h"
#include "commands/line_editor.h"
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
      "/f Toggle Line Noise filter",
      "/l Show when people log onto the bbs",
      "/v Show General Info",
  };
  return kLines;
}

std::string TimeLeftLine(int minutesLeft) {
  return "Time left [" + NumText(minutesLeft) + "] mins";
}

void ChatCommandSet::ShowHelp() {
  if (ShowDisplayFile(c_.Io, "chathelp", c_.BetweenDisplayLines)) return;
  if (ShowDisplayFile(c_.Io, c_.Settings.TextFilesPath + "chathelp", c_.BetweenDisplayLines))
    return;
  c_.Io.TextColour = c_.Settings.HelpColour;
  for (const std::string& line : BuiltInHelpLines()) c_.Io.PrintLine(line);
  c_.Io.TextColour = c_.Settings.NormalColour;
}

void ChatCommandSet::ShowInfo() {
  DoorIo& io = c_.Io;
  io.PrintLine("");
  io.TextColour = 12;
  io.PrintText(" TOLVEX ");
  io.TextColour = 11;
  io.PrintText("Version " + c_.Settings.VersionText);
  io.TextColour = 7;
  io.PrintLine(kAuthorsCredit);
  io.PrintLine(kCompiledLine);
  io.PrintLine("");
  io.PrintLine(io.AvatarMode ? " Avatar On" : " Avatar Off");
  io.PrintLine(io.AnsiMode ? " ANSI On" : " ANSI Off");
  if (c_.Self.CommandLineLogon)
    io.PrintLine(" Local Mode");
  else
    io.PrintLine(" Baud = " + NumText(c_.Settings.DropFileBaud));
  io.PrintLine(" Line = " + c_.Self.NodeText);
  io.PrintLine("");
  io.PrintLine(" You are on channel " + NumText(c_.Tables.OwnChat().Channel));
  io.PrintLine(c_.Logons.ShowLogonsOn ? " Notify Logons Active" : " Notify Logins not Active");
  io.PrintLine(c_.Editor.NoiseFilterOn ? " Line noise filter Active"
                                       : " Line noise filter Not Active");
  io.PrintLine("");
}

void ChatCommandSet::ShowTimeLeft() {
  if (c_.Io.LocalMode) return;
  c_.Io.TextColour = 10;
  c_.Io.PrintLine(TimeLeftLine(c_.Limits.MinutesLeft()));
  c_.Io.TextColour = 7;
}

}  // namespace tvx
