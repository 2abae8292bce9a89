/*
 * Draws the table of callers on the board's lines, from the node tables reloaded just before. The
 * command picks a framed form for ANSI or AVATAR callers and a plus-and-dash form for the rest.
 * The builder puts a titled rule, a second rule, the rows and a closing rule together, all cut to
 * the same column widths. The lines go out as foreign text, since names and cities come from other
 * callers' records.
 */
#include "commands/who_list.h"

#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/node_tables.h"
#include "platform/caller_name_key.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

// The six columns: line, name, baud, city, location, do-not-disturb.
constexpr int kWidths[] = {2, 30, 6, 19, 11, 2};
// A dash stands for the frame's fill character, so a title's leading dash merges into the rule it
// sits in.
const char* const kTitles[] = {"LN", "-NAME", "-BAUD", "-CITY", "LOCATION", "ND"};

struct Frame {
  char Left, Join, Right, Fill, Bar;
};
constexpr Frame kBoxTop{'\xDA', '\xC2', '\xBF', '\xC4', '\xB3'};
constexpr Frame kBoxRule{'\xC6', '\xD8', '\xB5', '\xCD', '\xB3'};
constexpr Frame kBoxBottom{'\xD4', '\xCF', '\xBE', '\xCD', '\xB3'};
constexpr Frame kPlain{'+', '+', '+', '-', '|'};

// The widths add up to 70 and the frame adds 7 characters, so a rule is 77 columns wide, just as a
// row is.
std::string RuleLine(const Frame& f, bool titled) {
  std::string line(1, f.Left);
  for (int c = 0; c < 6; ++c) {
    std::string title = titled ? kTitles[c] : "";
    for (char& ch : title)
      if (ch == '-') ch = f.Fill;
    line += PadText(title, kWidths[c], f.Fill);
    line += c < 5 ? f.Join : f.Right;
  }
  return line;
}

// Being out of chat is tested first, so the board's status then wins over any channel number. The
// plain form has no yak text: a caller in yak shows there as Channel[1], the channel yak writes to
// the record.
std::string Location(const UserOnRecord& user, const ChatRecord& chat, WhoListForm form) {
  if (chat.ChatState == kOutOfChat) return StatusName(user.Status);
  if (chat.ChatState == kInYak && form == WhoListForm::Box) return "  Yak'ing  ";
  return "Channel[" + NumText(chat.Channel) + "]";
}

// The widths here repeat kWidths and must change together with it, or the bars no longer meet the
// rules.
std::string Row(int line, const UserOnRecord& user, const ChatRecord& chat, WhoListForm form) {
  const std::string bar(1, form == WhoListForm::Box ? kBoxTop.Bar : kPlain.Bar);
  std::string baud = user.Baud == 0 ? "Local " : NumText(user.Baud);
  // Every piece is cut or filled to its width, so the row lines up under the header.
  return bar + TwoDigits(line) + bar + PadText(user.Name, 30, ' ') + bar + PadText(baud, 6, ' ') +
         bar + PadText(user.City, 19, ' ') + bar + PadText(Location(user, chat, form), 11, ' ') +
         bar + (user.DoNotDisturb != 0 ? "**" : "  ") + bar;
}

}  // namespace

std::vector<std::string> WhoListLines(const NodeTables& tables, WhoListForm form,
                                      const std::string& sysopName, bool hideSysop) {
  bool box = form == WhoListForm::Box;
  std::vector<std::string> lines;
  lines.push_back(RuleLine(box ? kBoxTop : kPlain, true));
  lines.push_back(RuleLine(box ? kBoxRule : kPlain, false));
  for (int i = 1; i <= tables.BoardCount(); ++i) {
    const UserOnRecord& user = tables.Board(i);
    // A record counts only when it carries its own index as its line; the others get no row.
    if (user.Line != i) continue;
    if (box && hideSysop && SameCallerName(user.Name, sysopName)) continue;
    lines.push_back(Row(i, user, tables.Chat(i), form));
  }
  lines.push_back(RuleLine(box ? kBoxBottom : kPlain, false));
  return lines;
}

namespace {
void ShowWhoList(CommandContext& c, const LineArgument&) {
  bool box = c.Io.AnsiMode() || c.Io.AvatarMode();
  if (box) c.Io.TextColour = c.Settings.WhoListColour;
  c.Tables.ReloadNodeTables();
  for (const std::string& line : WhoListLines(c.Tables, box ? WhoListForm::Box : WhoListForm::Plain,
                                              c.Settings.SysopName, c.Settings.HideSysop))
    c.Io.PrintForeignLine(line);
  if (box) c.Io.TextColour = c.Settings.NormalColour;
}
}  // namespace

constexpr CommandRow kWhoListRow{
    WordMatch::Whole, {"W"}, ArgumentForm::None, kEveryCaller, ShowWhoList};

}  // namespace tvx
