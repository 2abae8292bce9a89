// /rooms: the channels where somebody is, how many are there and each one's topic.
#pragma once
#include <string>
#include <vector>

#include "exchange/channel_topics.h"

namespace tvx {

class NodeTables;

// The list's lines; a sysop hidden from the who list is not counted.
std::vector<std::string> LiveChannelLines(const NodeTables& tables, const ChannelTopics& topics,
                                          const std::string& sysopName, bool hideSysop);

}  // namespace tvx
