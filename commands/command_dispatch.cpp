/*
 * Sorts a finished input line into channel text or a slash command. DispatchLine strips the slash,
 * matches an upper-case copy against kCommandTable and hands the rest, in the case it was typed,
 * to the ChatCommands method of the first row that fits. No access level is looked at on this
 * path, so a command that needs one has to check it itself.
 */
#include "commands/command_dispatch.h"

#include "commands/chat_commands.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

enum class Match { Whole, FirstLetter };

struct CommandEntry {
  Match How;
  const char* Words[3];  // upper case; whole-word matches list every spelling
  void (*Run)(ChatCommands&, const std::string& arg);
};

// Tried in this order; the first test that matches runs.
const CommandEntry kCommandTable[] = {
    {Match::Whole, {"Q", "QUIT"}, [](ChatCommands& c, const std::string&) { c.LeaveChat(); }},
    {Match::Whole, {"H", "HELP", "?"}, [](ChatCommands& c, const std::string&) { c.ShowHelp(); }},
    {Match::Whole, {"W"}, [](ChatCommands& c, const std::string&) { c.ShowWhoList(); }},
    {Match::FirstLetter,
     {"S"},
     [](ChatCommands& c, const std::string& a) { c.SendPrivateMessage(a); }},
    {Match::FirstLetter, {"I"}, [](ChatCommands& c, const std::string& a) { c.ToggleIgnore(a); }},
    {Match::FirstLetter, {"T"}, [](ChatCommands& c, const std::string&) { c.ShowTimeLeft(); }},
    {Match::FirstLetter, {"C"}, [](ChatCommands& c, const std::string& a) { c.ChangeChannel(a); }},
    {Match::FirstLetter, {"F"}, [](ChatCommands& c, const std::string&) { c.ToggleNoiseFilter(); }},
    {Match::FirstLetter, {"L"}, [](ChatCommands& c, const std::string&) { c.ToggleShowLogons(); }},
    {Match::FirstLetter, {"V"}, [](ChatCommands& c, const std::string&) { c.ShowInfo(); }},
    {Match::FirstLetter, {"Y"}, [](ChatCommands& c, const std::string& a) { c.RequestYak(a); }},
};

// Unlisted Words are null and end the loop. For a lone "/" the text is empty: no whole word equals
// it, and the empty test keeps upper[0] from being compared.
bool Matches(const CommandEntry& entry, const std::string& upper) {
  for (const char* word : entry.Words) {
    if (!word) break;
    if (entry.How == Match::Whole ? upper == word : (!upper.empty() && upper[0] == word[0]))
      return true;
  }
  return false;
}

}  // namespace

void DispatchLine(const std::string& line, ChatCommands& commands) {
  if (line.empty() || line[0] != '/') {
    if (!line.empty()) commands.BroadcastToChannel(line);
    return;
  }
  std::string cmd = CutText(line.substr(1), 80);
  // Only the copy is raised: in "/s,5 Hello" the row is found by "S", while the argument stays "5
  // Hello".
  std::string upper = UpperCase(cmd);
  // The letter's neighbour (the comma of /s,5) is skipped whatever it is.
  std::string arg = cmd.size() > 2 ? cmd.substr(2) : std::string();
  for (const CommandEntry& entry : kCommandTable) {
    if (Matches(entry, upper)) {
      entry.Run(commands, arg);
      return;
    }
  }
}

}  // namespace tvx
