/*
 * Turns kept channel lines into time-stamped rows that fit the screen and prints them in the
 * history colour, passing over ignored nodes and setting the normal colour again afterwards.
 */
#include "commands/channel_history_view.h"

#include "doorio/door_io.h"
#include "exchange/node_exchange.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
constexpr size_t kRowWidth = 79;
constexpr size_t kStampWidth = 8;  // "[hh:mm] "
}  // namespace

std::vector<std::string> HistoryRows(const HistoryLine& line) {
  NodeMessage message;
  message.FromNode = line.FromNode;
  message.FromName = line.FromName;
  message.Text = line.Text;
  // The remainders keep both fields in two digits, so the stamp fills exactly kStampWidth columns.
  const std::string stamp =
      "[" + TwoDigits(line.Hour() % 24) + ":" + TwoDigits(line.Minute() % 60) + "] ";
  std::string rest = DisplayForm(message);
  std::vector<std::string> rows;
  const size_t room = kRowWidth - kStampWidth;
  rows.push_back(stamp + rest.substr(0, room));
  // Room is 79 - 8 = 71, so 150 characters make rows of 71, 71 and 8.
  for (size_t at = room; at < rest.size(); at += room)
    rows.push_back(Spaces(static_cast<int>(kStampWidth)) + rest.substr(at, room));
  return rows;
}

void ShowChannelHistory(DoorIo& io, NodeExchange& exchange, const std::vector<HistoryLine>& lines) {
  if (lines.empty()) return;
  for (const HistoryLine& line : lines) {
    if (exchange.Ignored(line.FromNode)) continue;
    io.TextColour = kHistoryColour;
    for (const std::string& row : HistoryRows(line)) io.PrintForeignLine(row);
  }
  io.TextColour = exchange.Colours.Normal;
}

}  // namespace tvx
