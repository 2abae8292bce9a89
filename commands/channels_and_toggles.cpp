// /c, /i, /f and /l: where the caller's chat goes and what reaches the caller.
#include "commands/chat_command_set.h"
#include "commands/line_editor.h"
#include "commands/parse_line_argument.h"
#include "doorio/door_io.h"
#include "exchange/logon_watch.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

void ChatCommandSet::ChangeChannel(const std::string& arg) {
  if (c_.Settings.CallerSecurity < c_.Settings.ChangeChannelLevel) {
    c_.Io.PrintLine("Im sorry. You dont have enough access to change channel");
    return;
  }
  int k = ParseLineArgument(arg).Number;
  if (k == 0) return;
  c_.WriteLogLine('#', "Changed Channel");
  // The broadcasts read CHAT.REC afresh: the first reaches the old channel, the
  // second the new one.
  c_.Exchange.BroadcastToChannel("Changing Channel");
  c_.Tables.WriteOwnChatRecord(kInChat, static_cast<uint16_t>(k));
  c_.Exchange.BroadcastToChannel("Entering..");
  c_.Io.PrintLine("You are now on channel " + NumText(k));
}

void ChatCommandSet::ToggleIgnore(const std::string& arg) {
  c_.Tables.ReloadNodeTables();
  LineArgument line = ParseLineArgument(arg);
  if (line.Number == 0 || c_.Tables.Board(line.Number).Line != line.Number) {
    c_.Io.PrintLine("No one on that line");
    return;
  }
  // Only the length of the word counts: two letters (ON) set, three (OFF) clear.
  const size_t d = static_cast<size_t>(line.Digits);
  if (arg.size() == d + 3)
    c_.Exchange.IgnoredLines[static_cast<size_t>(line.Number)] = true;
  else if (arg.size() == d + 4)
    c_.Exchange.IgnoredLines[static_cast<size_t>(line.Number)] = false;
}

void ChatCommandSet::ToggleNoiseFilter() {
  c_.Editor.NoiseFilterOn = !c_.Editor.NoiseFilterOn;
  c_.Io.PrintLine(c_.Editor.NoiseFilterOn ? "Line Noise Filter now on"
                                          : "Line Noise Filter now off");
}

void ChatCommandSet::ToggleShowLogons() {
  if (c_.Settings.CallerSecurity < c_.Settings.ShowLogonsLevel) {
    c_.Io.PrintLine("Im sorry. You do not have enough access for this function");
    return;
  }
  c_.Io.PrintText("Show logons now ");
  c_.Logons.ShowLogonsOn = !c_.Logons.ShowLogonsOn;
  c_.Io.PrintLine(c_.Logons.ShowLogonsOn ? "on." : "off.");
  // Either way: only what changes from now on is announced.
  c_.Logons.TakeLogonSnapshot();
}

}  // namespace tvx
