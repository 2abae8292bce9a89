// The channel's last lines, shown to a caller who enters it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records/history_line.h"

namespace tvx {

class DoorIo;
class NodeExchange;

// Dark grey: history reads apart from what is said now.
constexpr uint16_t kHistoryColour = 8;

// "[14:17] (5:JOHN SMITH) hello": rows of at most 79 columns, the rest of a long line
// indented under its text.
std::vector<std::string> HistoryRows(const HistoryLine& line);

// Shows a channel's kept lines, read before the node joined it (NodeExchange::
// ChannelHistory), at once (never held back as new lines are while the caller types);
// lines from ignored nodes are left out.
void ShowChannelHistory(DoorIo& io, NodeExchange& exchange, const std::vector<HistoryLine>& lines);

}  // namespace tvx
