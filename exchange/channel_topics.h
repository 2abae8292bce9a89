// TOPICS.DAT in the chat directory: the channels' topics, shared by every node and the
// IRC link, read and written under the file's lock like CHAT.REC.
#pragma once
#include <array>
#include <string>

#include "records/channel_topic.h"

namespace tvx {

constexpr int kChannelCount = 99;
using ChannelTopics = std::array<ChannelTopic, kChannelCount>;  // channel n at n - 1

std::string TopicsPathIn(const std::string& chatDirectory);

// Every topic the file holds. A file that is missing, short or torn reads as no topic where
// it lacks a whole record; one that is not the door's (a link, a FIFO, another user's)
// is not read at all.
ChannelTopics ReadChannelTopics(const std::string& chatDirectory);
// One channel's (1-99; any other has none).
ChannelTopic ReadChannelTopic(const std::string& chatDirectory, int channel);
// Sets channel's topic (an empty text clears it). A file that is not the door's is laid
// anew in its place, never written through. "" or why it could not be written.
std::string WriteChannelTopic(const std::string& chatDirectory, int channel,
                              const ChannelTopic& topic);

}  // namespace tvx
