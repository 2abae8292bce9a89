/*
 * Shows and sets the topic of the caller's channel. Without text the command prints the topic and
 * who set it; with text it checks the caller's level, cuts topic and name to the record's limits
 * and writes them. The log entry, the caller's confirmation and the broadcast to the channel
 * follow only a successful write. Entering a channel uses the same line builder but leaves the
 * setter out.
 */
#include "commands/topics.h"

#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/board_lines.h"
#include "exchange/channel_topics.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
const char kTopicRefusal[] = "Im sorry. You dont have enough access to set the topic";
}  // namespace

std::vector<std::string> TopicLines(const ChannelTopic& topic, bool withSetter) {
  if (topic.Text.empty()) return {};
  std::vector<std::string> lines{"Topic: " + topic.Text};
  // A topic stored without a setter's name gives its text line alone.
  if (withSetter && !topic.SetBy.empty()) lines.push_back("Set by " + topic.SetBy);
  return lines;
}

void ShowChannelTopic(DoorIo& io, const std::string& chatDirectory, int channel) {
  for (const std::string& line : TopicLines(ReadChannelTopic(chatDirectory, channel), false))
    io.PrintForeignLine(line);
}

namespace {
// "/topic" shows the channel's topic, "/topic text" sets it.
void RunTopic(CommandContext& c, const LineArgument& arg) {
  c.Tables.ReloadNodeTables();
  const int channel = c.Tables.OwnChat().Channel;
  if (arg.Text.empty()) {
    const ChannelTopic topic = ReadChannelTopic(c.Self.ChatDirectory, channel);
    if (topic.Text.empty()) c.Io.PrintLine("No topic is set on channel " + NumText(channel));
    for (const std::string& line : TopicLines(topic, true)) c.Io.PrintForeignLine(line);
    return;
  }
  // Checked after the reading branch, so showing a topic needs no level. A caller exactly at
  // TopicLevel may set one.
  if (c.Settings.CallerSecurity < c.Settings.TopicLevel) {
    c.Io.PrintLine(kTopicRefusal);
    return;
  }
  ChannelTopic topic;
  topic.Text = CutText(arg.Text, ChannelTopic::kTextMax);
  topic.SetBy = CutText(c.Self.CallerName, ChannelTopic::kSetByMax);
  // Empty means written; otherwise this is the reason, which goes to the log while the caller gets
  // a fixed line.
  const std::string trouble = WriteChannelTopic(c.Self.ChatDirectory, channel, topic);
  if (!trouble.empty()) {
    c.WriteLogLine('!', "Topic of channel " + NumText(channel) + " not set: " + trouble);
    c.Io.PrintLine("The topic could not be set");
    return;
  }
  c.WriteLogLine('#', "Set the topic of channel " + NumText(channel));
  c.Io.PrintLine("Topic set on channel " + NumText(channel));
  c.Exchange.BroadcastToChannel(TopicLine(topic.Text));
}
}  // namespace

constexpr CommandRow kTopicRow{
    WordMatch::Shortened, {"TOPIC", "TO"}, ArgumentForm::Text, kEveryCaller, RunTopic};

}  // namespace tvx
