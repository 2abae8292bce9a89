#include "commands/command_table.h"

#include "doorio/door_io.h"
#include "exchange/node_exchange.h"
#include "platform/text_utils.h"

namespace tvx {

// Each in the file of its command.
void ShowHelp(CommandContext& c, const LineArgument&);
void ShowWhoList(CommandContext& c, const LineArgument&);
void SendPrivateMessage(CommandContext& c, const LineArgument& arg);
void ToggleIgnore(CommandContext& c, const LineArgument& arg);
void ShowTimeLeft(CommandContext& c, const LineArgument&);
void ChangeChannel(CommandContext& c, const LineArgument& arg);
void ToggleNoiseFilter(CommandContext& c, const LineArgument&);
void ToggleShowLogons(CommandContext& c, const LineArgument&);
void ShowInfo(CommandContext& c, const LineArgument&);
void RequestYak(CommandContext& c, const LineArgument& arg);
void YakKeystroke(CommandContext& c, uint8_t ch);
void SendAction(CommandContext& c, const LineArgument& arg);
void RunTopic(CommandContext& c, const LineArgument& arg);
void ShowLiveChannels(CommandContext& c, const LineArgument&);

namespace {

// The same ending as the sysop's exit key.
void QuitChat(CommandContext& c, const LineArgument&) {
  c.LeaveChat();
}

constexpr WordMatch kWhole = WordMatch::Whole, kLetter = WordMatch::FirstLetter,
                    kShortened = WordMatch::Shortened;
constexpr ArgumentForm kNoArgument = ArgumentForm::None, kLineArgument = ArgumentForm::LineNumber,
                       kTextArgument = ArgumentForm::Text;
constexpr CommandAccess kEveryCaller{nullptr, nullptr};
constexpr CommandAccess kPrivateMessageAccess{
    &CommandSettings::PrivateMessageLevel,
    "Im Sorry. You havent got enough access to send private messages"};
constexpr CommandAccess kChangeChannelAccess{
    &CommandSettings::ChangeChannelLevel,
    "Im sorry. You dont have enough access to change channel"};
constexpr CommandAccess kShowLogonsAccess{
    &CommandSettings::ShowLogonsLevel, "Im sorry. You do not have enough access for this function"};

// Tried in this order; the first row that matches runs.
const CommandRow kCommandRows[] = {
    {kWhole, {"Q", "QUIT"}, kNoArgument, kEveryCaller, QuitChat},
    {kWhole, {"H", "HELP", "?"}, kNoArgument, kEveryCaller, ShowHelp},
    {kWhole, {"W"}, kNoArgument, kEveryCaller, ShowWhoList},
    {kLetter, {"S"}, kLineArgument, kPrivateMessageAccess, SendPrivateMessage},
    {kLetter, {"I"}, kLineArgument, kEveryCaller, ToggleIgnore},
    // Before the time's row: /to, /top .. /topic are the topic, every other /t word the time.
    {kShortened, {"TOPIC", "TO"}, kTextArgument, kEveryCaller, RunTopic},
    {kLetter, {"T"}, kNoArgument, kEveryCaller, ShowTimeLeft},
    {kLetter, {"C"}, kLineArgument, kChangeChannelAccess, ChangeChannel},
    {kLetter, {"F"}, kNoArgument, kEveryCaller, ToggleNoiseFilter},
    {kLetter, {"L"}, kNoArgument, kShowLogonsAccess, ToggleShowLogons},
    {kLetter, {"V"}, kNoArgument, kEveryCaller, ShowInfo},
    {kLetter, {"Y"}, kLineArgument, kEveryCaller, RequestYak},
    {kShortened, {"ME", "ME"}, kTextArgument, kEveryCaller, SendAction},
    {kShortened, {"ROOMS", "R"}, kNoArgument, kEveryCaller, ShowLiveChannels},
};

std::string BlanksTrimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string FirstWord(const std::string& text) {
  return text.substr(0, text.find(' '));
}

bool Matches(const CommandRow& row, const std::string& upper) {
  if (row.Match == kShortened) {
    const std::string word = FirstWord(upper), whole = row.Words[0];
    return word.size() >= std::string(row.Words[1]).size() && word.size() <= whole.size() &&
           whole.compare(0, word.size(), word) == 0;
  }
  for (const char* word : row.Words) {
    if (!word) break;
    if (row.Match == kWhole && upper == word) return true;
    if (row.Match == kLetter && !upper.empty() && upper[0] == word[0]) return true;
  }
  return false;
}

}  // namespace

CommandCall ReadCommand(const std::string& line) {
  CommandCall call;
  if (line.empty() || line[0] != '/') return call;
  std::string cmd = CutText(line.substr(1), 80);
  std::string upper = UpperCase(cmd);
  for (const CommandRow& row : kCommandRows) {
    if (!Matches(row, upper)) continue;
    call.Row = &row;
    // The letter's neighbour (the comma of /s,5) is skipped whatever it is.
    if (row.Argument == kLineArgument)
      call.Argument = ParseLineArgument(cmd.size() > 2 ? cmd.substr(2) : std::string());
    if (row.Argument == kTextArgument)
      call.Argument.Text = BlanksTrimmed(cmd.substr(FirstWord(cmd).size()));
    break;
  }
  return call;
}

void CommandTable::TakeLine(const std::string& line) {
  if (line.empty()) return;
  if (line[0] != '/') {
    c_.Exchange.SayInChannel(line);
    return;
  }
  CommandCall call = ReadCommand(line);
  if (!call.Row) return;
  const CommandAccess& access = call.Row->Access;
  if (access.Level && c_.Settings.CallerSecurity < c_.Settings.*access.Level) {
    c_.Io.PrintLine(access.Refusal);
    return;
  }
  call.Row->Run(c_, call.Argument);
}

void CommandTable::TakeYakKey(uint8_t ch) {
  YakKeystroke(c_, ch);
}

}  // namespace tvx
