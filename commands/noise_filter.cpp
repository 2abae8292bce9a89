// /f: the line noise filter switched on or off, and said so.
#include "commands/caller_chat_state.h"
#include "commands/command_rows.h"
#include "doorio/door_io.h"

namespace tvx {

namespace {
void ToggleNoiseFilter(CommandContext& c, const LineArgument&) {
  c.Chat.SetNoiseFilter(!c.Chat.NoiseFilterOn());
  c.Io.PrintLine(c.Chat.NoiseFilterOn() ? "Line Noise Filter now on" : "Line Noise Filter now off");
}
}  // namespace

constexpr CommandRow kNoiseFilterRow{
    WordMatch::FirstLetter, {"F"}, ArgumentForm::None, kEveryCaller, ToggleNoiseFilter};

}  // namespace tvx
