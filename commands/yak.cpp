// /y: one-to-one yak, every keystroke straight to the partner's yak mailbox.
#include "commands/yak.h"

#include "commands/caller_chat_state.h"
#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/board_lines.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
constexpr uint8_t kBs = 8, kCr = 13, kEsc = 27, kDel = 127;

void QuitYak(CommandContext& c) {
  c.Exchange.SendYakText(c.Chat.YakPartner(), kYakQuitText);
  c.Chat.LeaveYak();
  c.Exchange.SetAreaPartner(0);
  c.ClearInputLine();
  c.WriteLogLine('#', "Exited YAK");
  // CHAT.REC still says channel 1, set on entering yak.
  c.Exchange.BroadcastToChannel(kYakFinishedLine);
  c.Io.PrintLine("");
  c.Io.PrintLine("Back to the REAL chat :)");
  c.Tables.WriteOwnChatRecord(kInChat, 1);
}

void RequestYak(CommandContext& c, const LineArgument& arg) {
  int n = arg.Number;
  c.Tables.ReloadNodeTables();
  const UserOnRecord& target = c.Tables.Board(n);
  if (target.Name.empty() || target.Line != n) {
    c.Io.PrintLine("No one on that line");
    return;
  }
  const auto partner = static_cast<uint16_t>(n);
  c.Chat.EnterYak(partner);
  // Whatever arrived before this yak is stale.
  c.Exchange.ClearOwnYakMailbox();
  // Common memory: the own area names the partner before the partner can hear of this
  // yak, or the first keys it types back are turned away.
  c.Exchange.SetAreaPartner(partner);
  c.Exchange.DeliverMessage(partner, YakRequestText(c.Self.CallerName, c.Self.NodeNumber));
  c.Io.PrintLine("Now Polling user. Please wait. ESC to quit");
  c.Exchange.SendYakText(partner, YakOpeningText(c.Self.CallerName));
  c.WriteLogLine('#', "Went into YAK");
  c.Exchange.BroadcastToChannel(kInYakLine);
  c.Tables.WriteOwnChatRecord(kInYak, 1);
}

}  // namespace

constexpr CommandRow kYakRow{
    WordMatch::FirstLetter, {"Y"}, ArgumentForm::LineNumber, kEveryCaller, RequestYak};

void YakKeystroke(CommandContext& c, uint8_t ch) {
  std::string text;
  switch (ch) {
    case kEsc: QuitYak(c); return;
    case kBs:
    case kDel: text = "\b \b"; break;
    case kCr: text = "\r\n"; break;
    default: text = std::string(1, static_cast<char>(ch)); break;
  }
  c.Exchange.SendYakText(c.Chat.YakPartner(), text);
  c.Io.PrintText(text);
}

}  // namespace tvx
