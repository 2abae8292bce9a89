// /l: who logs on to the board shown to the caller or not, and said so.
#include "commands/command_rows.h"
#include "doorio/door_io.h"
#include "exchange/logon_watch.h"

namespace tvx {

namespace {
void ToggleShowLogons(CommandContext& c, const LineArgument&) {
  c.Io.PrintText("Show logons now ");
  c.Logons.SetShowLogons(!c.Logons.ShowLogonsOn());
  c.Io.PrintLine(c.Logons.ShowLogonsOn() ? "on." : "off.");
  // Either way: only what changes from now on is announced.
  c.Logons.TakeLogonSnapshot();
}
}  // namespace

constexpr CommandRow kShowLogonsRow{WordMatch::FirstLetter,
                                    {"L"},
                                    ArgumentForm::None,
                                    {&CommandSettings::ShowLogonsLevel,
                                     "Im sorry. You do not have enough access for this function"},
                                    ToggleShowLogons};

}  // namespace tvx
