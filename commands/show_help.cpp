/*
 * Answers the help command with the first source that works: a "chathelp" display file by its bare
 * name, the same name under TextFilesPath, then the built-in lines. The built-in text is written
 * by hand, not drawn from the command rows, so a changed command needs its line here changed too.
 */
#include "commands/show_help.h"

#include "commands/command_rows.h"
#include "doorio/display_file.h"
#include "doorio/door_io.h"

namespace tvx {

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
      "/topic [text] Show or set the channel's topic",
      "/rooms Channels where somebody is",
      "/f Toggle Line Noise filter",
      "/l Show when people log onto the bbs",
      "/v Show General Info",
      "/me xx Say what you do: /me waves shows * NAME waves",
  };
  return kLines;
}

namespace {
void ShowHelp(CommandContext& c, const LineArgument&) {
  if (ShowDisplayFile(c.Io, "chathelp", c.BetweenDisplayLines)) return;
  if (ShowDisplayFile(c.Io, c.Settings.TextFilesPath + "chathelp", c.BetweenDisplayLines)) return;
  // Only the built-in lines use the help colour; a display file that was shown has already
  // returned.
  c.Io.TextColour = c.Settings.HelpColour;
  for (const std::string& line : BuiltInHelpLines()) c.Io.PrintLine(line);
  c.Io.TextColour = c.Settings.NormalColour;
}
}  // namespace

// Whole means the full text must match: "/help" does, "/he" and "/help me" do not.
constexpr CommandRow kShowHelpRow{
    WordMatch::Whole, {"H", "HELP", "?"}, ArgumentForm::None, kEveryCaller, ShowHelp};

}  // namespace tvx
