// /f and /l: what reaches the caller, each switched on or off and said so.
#include "commands/command_context.h"
#include "commands/line_editor.h"
#include "commands/parse_line_argument.h"
#include "doorio/door_io.h"
#include "exchange/logon_watch.h"

namespace tvx {

void ToggleNoiseFilter(CommandContext& c, const LineArgument&) {
  c.Editor.NoiseFilterOn = !c.Editor.NoiseFilterOn;
  c.Io.PrintLine(c.Editor.NoiseFilterOn ? "Line Noise Filter now on" : "Line Noise Filter now off");
}

void ToggleShowLogons(CommandContext& c, const LineArgument&) {
  c.Io.PrintText("Show logons now ");
  c.Logons.ShowLogonsOn = !c.Logons.ShowLogonsOn;
  c.Io.PrintLine(c.Logons.ShowLogonsOn ? "on." : "off.");
  // Either way: only what changes from now on is announced.
  c.Logons.TakeLogonSnapshot();
}

}  // namespace tvx
