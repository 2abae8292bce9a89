/*
 * Lists the channels that have callers in them, with a head count and topic for each. The handler
 * reloads the node tables and reads the topics afresh, then LiveChannelLines does the counting and
 * layout from its arguments alone, without printing.
 */
#include "commands/live_channels.h"

#include <array>

#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/node_tables.h"
#include "platform/caller_name_key.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
constexpr size_t kLineWidth = 79;
}  // namespace

std::vector<std::string> LiveChannelLines(const NodeTables& tables, const ChannelTopics& topics,
                                          const std::string& sysopName, bool hideSysop) {
  // One slot more than there are channels, so a channel number is its own index and slot 0 stays
  // unused.
  std::array<int, kChannelCount + 1> callers{};
  for (int i = 1; i <= tables.BoardCount(); ++i) {
    const UserOnRecord& user = tables.Board(i);
    const ChatRecord& chat = tables.Chat(i);
    if (user.Name.empty() || chat.ChatState != kInChat) continue;
    // Keeps a channel number from the record inside the array before it is used as an index.
    if (chat.Channel < 1 || chat.Channel > kChannelCount) continue;
    // A channel where the hidden sysop sits alone therefore does not appear.
    if (hideSysop && SameCallerName(user.Name, sysopName)) continue;
    ++callers[chat.Channel];
  }
  std::vector<std::string> lines;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const int n = callers[static_cast<size_t>(channel)];
    if (n == 0) continue;
    const std::string& topic = topics[static_cast<size_t>(channel - 1)].Text;
    const std::string count = NumText(n) + (n == 1 ? " caller" : " callers");
    std::string line = "Channel " + PadText(NumText(channel), 2, ' ') + "  " + count;
    // The first 12 characters are "Channel ", a two-place number and two blanks. Padding the count
    // to 10, as wide as "12 callers", lines the topics up.
    if (!topic.empty()) line = line.substr(0, 12) + PadText(count, 10, ' ') + " " + topic;
    // The topic comes last, so it is what an overlong line loses.
    lines.push_back(CutText(line, kLineWidth));
  }
  if (lines.empty()) lines.push_back("Nobody is on any channel");
  return lines;
}

namespace {
void ShowLiveChannels(CommandContext& c, const LineArgument&) {
  c.Tables.ReloadNodeTables();
  const ChannelTopics topics = ReadChannelTopics(c.Self.ChatDirectory);
  for (const std::string& line :
       LiveChannelLines(c.Tables, topics, c.Settings.SysopName, c.Settings.HideSysop))
    c.Io.PrintForeignLine(line);
}
}  // namespace

constexpr CommandRow kLiveChannelsRow{
    WordMatch::Shortened, {"ROOMS", "R"}, ArgumentForm::None, kEveryCaller, ShowLiveChannels};

}  // namespace tvx
