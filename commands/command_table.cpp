/*
 * Takes each line the editor finishes and either says it in the channel or runs a slash command.
 * ReadCommand only looks: it walks the rows in order, stops at the first match and parses the
 * argument in the form that row asks for. TakeLine then weighs the caller's security against the
 * row's level and calls its Run. Yak keys bypass all this and go straight to YakKeystroke.
 */
#include "commands/command_table.h"

#include "commands/command_rows.h"
#include "commands/yak.h"
#include "doorio/door_io.h"
#include "exchange/node_exchange.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

// Tried in this order; the first row that matches runs.
constexpr const CommandRow* kCommandRows[] = {
    &kQuitChatRow,
    &kShowHelpRow,
    &kWhoListRow,
    &kPrivateMessageRow,
    &kIgnoreLineRow,
    // Before the time's row: /to, /top .. /topic are the topic, every other /t word the time.
    &kTopicRow,
    &kTimeLeftRow,
    &kChangeChannelRow,
    &kNoiseFilterRow,
    &kShowLogonsRow,
    &kDoorInfoRow,
    &kYakRow,
    &kSendActionRow,
    &kLiveChannelsRow,
};

std::string BlanksTrimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string FirstWord(const std::string& text) {
  return text.substr(0, text.find(' '));
}

// Shortened accepts a prefix of the first word that is at least as long as the second: with ROOMS
// and R, "ROO" matches and "ROOMSX" does not. Whole compares all the text after the slash, so
// "QUIT NOW" is not QUIT.
bool Matches(const CommandRow& row, const std::string& upper) {
  if (row.Match == WordMatch::Shortened) {
    const std::string word = FirstWord(upper), whole = row.Words[0];
    return word.size() >= std::string(row.Words[1]).size() && word.size() <= whole.size() &&
           whole.compare(0, word.size(), word) == 0;
  }
  for (const char* word : row.Words) {
    if (!word) break;
    if (row.Match == WordMatch::Whole && upper == word) return true;
    if (row.Match == WordMatch::FirstLetter && !upper.empty() && upper[0] == word[0]) return true;
  }
  return false;
}

}  // namespace

CommandCall ReadCommand(const std::string& line) {
  CommandCall call;
  if (line.empty() || line[0] != '/') return call;
  std::string cmd = CutText(line.substr(1), 80);
  std::string upper = UpperCase(cmd);
  for (const CommandRow* row : kCommandRows) {
    if (!Matches(*row, upper)) continue;
    call.Row = row;
    // The letter's neighbour (the comma of /s,5) is skipped whatever it is.
    if (row->Argument == ArgumentForm::LineNumber)
      call.Argument = ParseLineArgument(cmd.size() > 2 ? cmd.substr(2) : std::string());
    // Cut from cmd, not upper, so the caller's capitals survive: "me  Waves " gives "Waves".
    if (row->Argument == ArgumentForm::Text)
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
  // An unknown command is dropped silently; it never reaches the channel as chat.
  if (!call.Row) return;
  const CommandAccess& access = call.Row->Access;
  // A null Level means no check; a caller exactly at the level passes.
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
