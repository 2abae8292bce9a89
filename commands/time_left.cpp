/*
 * Tells the caller the minutes left, 12 giving "Time left [12] mins", in colour 10 and then back
 * to 7 for whatever prints next. A local session gets no line at all.
 */
#include "commands/time_left.h"

#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "doorio/time_limits.h"
#include "platform/text_utils.h"

namespace tvx {

std::string TimeLeftLine(int minutesLeft) {
  return "Time left [" + NumText(minutesLeft) + "] mins";
}

namespace {
void ShowTimeLeft(CommandContext& c, const LineArgument&) {
  if (c.Io.LocalMode()) return;
  c.Io.TextColour = 10;
  c.Io.PrintLine(TimeLeftLine(c.Limits.MinutesLeft()));
  c.Io.TextColour = 7;
}
}  // namespace

// After the topic's row, which takes /to .. /topic.
constexpr CommandRow kTimeLeftRow{
    WordMatch::FirstLetter, {"T"}, ArgumentForm::None, kEveryCaller, ShowTimeLeft};

}  // namespace tvx
