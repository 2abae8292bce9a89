/*
 * Turns an extended key's scan code into a call on the Door. RunSysopKey walks the table from the
 * top and runs the first match, handing the Door to that entry's function, so the table itself
 * holds no session state.
 */
#include "session/sysop_keys.h"

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "session/door.h"

namespace tvx {

namespace {

struct SysopKey {
  int Scan;
  void (*Run)(Door&);
};

// The lambdas must capture nothing, or they would not convert to the plain function pointers in
// Run.
const SysopKey kSysopKeys[] = {
    {kScanUp, [](Door& d) { d.AdjustTime(+1); }},
    {kScanDown, [](Door& d) { d.AdjustTime(-1); }},
    {kScanAltC, [](Door& d) { d.Platform.Local.Beep(); }},
    {kScanAltH, [](Door& d) { d.ExitUser(); }},
    {kScanAltJ, [](Door& d) { d.ShellKey(); }},
    {kScanAltL, [](Door& d) { d.LockOut(); }},
    {kScanAltX, [](Door& d) { d.LeaveChat(); }},
    {kScanF1, [](Door& d) { d.ShowStatusPage(0); }},
    {kScanF2, [](Door& d) { d.ShowStatusPage(1); }},
    {kScanF3, [](Door& d) { d.ShowStatusPage(2); }},
    {kScanF4, [](Door& d) { d.ShowStatusPage(3); }},
    {kScanF5, [](Door& d) { d.ShowStatusPage(4); }},
};

}  // namespace

void RunSysopKey(Door& door, int scanCode) {
  for (const SysopKey& key : kSysopKeys) {
    if (key.Scan == scanCode) {
      key.Run(door);
      return;
    }
  }
  door.Platform.Local.Beep();
}

}  // namespace tvx
