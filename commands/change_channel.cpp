// /c: where the caller's chat goes.
#include "commands/channel_history_view.h"
#include "commands/command_rows.h"
#include "commands/topics.h"
#include "doorio/door_io.h"
#include "exchange/board_lines.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
// A number of zero ends the command before anything is logged, broadcast or written. Otherwise the
// steps depend on their order, since each broadcast goes by the channel CHAT.REC holds at that
// moment.
void ChangeChannel(CommandContext& c, const LineArgument& arg) {
  if (arg.Number == 0) return;
  c.WriteLogLine('#', "Changed Channel");
  // The broadcasts read CHAT.REC afresh: the first reaches the old channel, the
  // second the new one.
  c.Exchange.BroadcastToChannel(kChangingChannelLine);
  // Taken while the node's record still names the old channel, and kept in hand so it can be shown
  // last, below the confirmation and the topic.
  const std::vector<HistoryLine> history =
      c.Exchange.ChannelHistory(static_cast<uint16_t>(arg.Number));
  c.Tables.WriteOwnChatRecord(kInChat, static_cast<uint16_t>(arg.Number));
  c.Exchange.BroadcastToChannel(kEnteringLine);
  c.Io.PrintLine("You are now on channel " + NumText(arg.Number));
  ShowChannelTopic(c.Io, c.Self.ChatDirectory, arg.Number);
  ShowChannelHistory(c.Io, c.Exchange, history);
}
}  // namespace

// Only the C is compared, so longer words beginning with C land here too.
constexpr CommandRow kChangeChannelRow{WordMatch::FirstLetter,
                                       {"C"},
                                       ArgumentForm::LineNumber,
                                       {&CommandSettings::ChangeChannelLevel,
                                        "Im sorry. You dont have enough access to change channel"},
                                       ChangeChannel};

}  // namespace tvx
