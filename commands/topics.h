// /topic: a channel's topic, set by callers at the sysop's level and shown on entering.
#pragma once
#include <string>
#include <vector>

#include "records/channel_topic.h"

namespace tvx {

class DoorIo;

// What a caller is shown of a topic (nothing for none), as foreign text: another caller
// or IRC wrote it.
std::vector<std::string> TopicLines(const ChannelTopic& topic, bool withSetter);

// On entering `channel` (start-up and /c): its topic, when it has one.
void ShowChannelTopic(DoorIo& io, const std::string& chatDirectory, int channel);

}  // namespace tvx
