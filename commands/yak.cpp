// /y: one-to-one yak, every keystroke straight to the partner's yak mailbox.
#include "commands/chat_command_set.h"
#include "commands/line_editor.h"
#include "commands/parse_line_argument.h"
#include "doorio/door_io.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
constexpr uint8_t kBs = 8, kCr = 13, kEsc = 27, kDel = 127;
}

void ChatCommandSet::RequestYak(const std::string& arg) {
  int n = ParseLineArgument(arg).Number;
  c_.Tables.ReloadNodeTables();
  const UserOnRecord& target = c_.Tables.Board(n);
  if (target.Name.empty() || target.Line != n) {
    c_.Io.PrintLine("No one on that line");
    return;
  }
  const auto partner = static_cast<uint16_t>(n);
  c_.Editor.YakPartner = partner;
  // Whatever arrived before this yak is stale.
  c_.Exchange.ClearOwnYakMailbox();
  c_.Exchange.DeliverMessage(partner, c_.Self.CallerName + " has requested you to yak, type /Y," +
                                          NumText(c_.Self.NodeNumber));
  c_.Io.PrintLine("Now Polling user. Please wait. ESC to quit");
  c_.Exchange.SendYakText(partner, c_.Self.CallerName + " is now in yak\r\n");
  c_.WriteLogLine('#', "Went into YAK");
  c_.Exchange.BroadcastToChannel("Is now in YAK");
  c_.Exchange.SetAreaPartner(partner);
  c_.Tables.WriteOwnChatRecord(kInYak, 1);
}

void ChatCommandSet::YakKeystroke(uint8_t ch) {
  std::string text;
  switch (ch) {
    case kEsc: QuitYak(); return;
    case kBs:
    case kDel: text = "\b \b"; break;
    case kCr: text = "\r\n"; break;
    default: text = std::string(1, static_cast<char>(ch)); break;
  }
  c_.Exchange.SendYakText(c_.Editor.YakPartner, text);
  c_.Io.PrintText(text);
}

void ChatCommandSet::QuitYak() {
  c_.Exchange.SendYakText(c_.Editor.YakPartner, "Has quit yak, press ESC");
  c_.Editor.YakPartner = 0;
  c_.Exchange.SetAreaPartner(0);
  c_.Editor.ClearLine();
  c_.WriteLogLine('#', "Exited YAK");
  // CHAT.REC still says channel 1, set on entering yak.
  c_.Exchange.BroadcastToChannel("Has finished YAK'ing");
  c_.Io.PrintLine("");
  c_.Io.PrintLine("Back to the REAL chat :)");
  c_.Tables.WriteOwnChatRecord(kInChat, 1);
}

}  // namespace tvx
