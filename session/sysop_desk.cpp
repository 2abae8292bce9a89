#include "session/sysop_desk.h"

#include "commands/line_editor.h"
#include "doorio/door_io.h"
#include "doorio/time_limits.h"
#include "exchange/board_lines.h"
#include "exchange/node_exchange.h"
#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/pc_screen.h"
#include "platform/tick_clock.h"
#include "session/door_platform.h"
#include "session/session_settings.h"
#include "sysop/multitasker.h"
#include "sysop/status_line.h"

namespace tvx {

namespace {

struct SysopKey {
  int Scan;
  void (*Run)(SysopDesk&);
};

// Scan codes must be unique here: RunKey stops at the first match, so a second entry for the same
// code would never run.
const SysopKey kSysopKeys[] = {
    {kScanUp, [](SysopDesk& d) { d.AdjustTime(+1); }},
    {kScanDown, [](SysopDesk& d) { d.AdjustTime(-1); }},
    {kScanAltC, [](SysopDesk& d) { d.Beep(); }},
    {kScanAltH, [](SysopDesk& d) { d.ExitUser(); }},
    {kScanAltJ, [](SysopDesk& d) { d.ShellKey(); }},
    {kScanAltL, [](SysopDesk& d) { d.LockOut(); }},
    {kScanAltX, [](SysopDesk& d) { d.LeaveChat(); }},
    {kScanF1, [](SysopDesk& d) { d.ShowStatusPage(0); }},
    {kScanF2, [](SysopDesk& d) { d.ShowStatusPage(1); }},
    {kScanF3, [](SysopDesk& d) { d.ShowStatusPage(2); }},
    {kScanF4, [](SysopDesk& d) { d.ShowStatusPage(3); }},
    {kScanF5, [](SysopDesk& d) { d.ShowStatusPage(4); }},
};

}  // namespace

// Everything but the endings is held by reference and not owned, so those objects must outlive the
// desk. Both endings must be set, since calling an empty std::function throws.
SysopDesk::SysopDesk(DoorPlatform& platform, PcScreen& screen, DoorIo& io, TimeLimits& limits,
                     NodeExchange& exchange, LineEditor& editor, const SessionSettings& settings,
                     Endings endings)
    : platform_(platform),
      screen_(screen),
      io_(io),
      limits_(limits),
      exchange_(exchange),
      editor_(editor),
      settings_(settings),
      endings_(std::move(endings)) {}

void SysopDesk::HandleLocalKey() {
  int key = platform_.Local.ReadKey();
  if (key < 0) return;
  if (key != 0) {
    editor_.OnLocalChar(static_cast<uint8_t>(key));
    return;
  }
  RunKey(platform_.Local.ReadKey());
}

void SysopDesk::RunKey(int scanCode) {
  for (const SysopKey& key : kSysopKeys) {
    if (key.Scan == scanCode) {
      key.Run(*this);
      return;
    }
  }
  Beep();
}

void SysopDesk::Beep() {
  platform_.Local.Beep();
}

void SysopDesk::ExitUser() {
  endings_.ExitUser();
}

void SysopDesk::LeaveChat() {
  endings_.LeaveChat();
}

bool SysopDesk::ShellKeyAllowed() const {
  if (platform_.ShellKeyOn) return true;
  return !(platform_.ConsoleOnStandardIo &&
           (settings_.Modes.LocalMode || platform_.CallerOnConsole));
}

void SysopDesk::ShellKey() {
  if (ShellKeyAllowed())
    DosShell();
  else
    Beep();
}

void SysopDesk::DosShell() {
  io_.PrintLine("Scuse me while I shell to dos...");
  io_.PrintLine("Wont be a minute...");
  screen_.SetWindow(1, 1, 79, 24);
  // This window reaches row 24, so the clear also wipes the upper status row; the DrawStatusLine
  // call at the end puts it back.
  screen_.ClearWindow();
  io_.Flush();
  platform_.Local.Suspend();
  platform_.RunShell();
  platform_.Local.Resume();
  screen_.SetWindow(1, 1, 80, 23);
  io_.PrintLine("Im finished now. Thanks..");
  DrawStatusLine();
}

void SysopDesk::LockOut() {
  limits_.LogoffDeadline = TickAdd(platform_.Clock.TickCount(), -1800);
  exchange_.BroadcastToChannel(kLockedOutLine);
  io_.PrintLine("You have been locked out of the system by the SysOp");
  io_.PrintLine("Please dont call back!");
}

void SysopDesk::AdjustTime(int direction) {
  if (limits_.MinutesLeft() < 2) return;
  limits_.LogoffDeadline = TickAdd(limits_.LogoffDeadline, 60 * direction);
  // BlankStatusRows makes no check of its own, so this test keeps the two rows untouched in a
  // command-line logon, just as DrawStatusLine does.
  if (!settings_.Node.CommandLineLogon) BlankStatusRows(screen_);
  statusPage_ = 0;
  DrawStatusLine();
}

void SysopDesk::ShowStatusPage(int page) {
  statusPage_ = page;
  // Pages fill different cells, so the old one must be blanked first. Going from page 1 to page 2,
  // for example, would otherwise leave the phone and call count on row 25, which page 2 does not
  // write.
  if (!settings_.Node.CommandLineLogon) BlankStatusRows(screen_);
  DrawStatusLine();
}

void SysopDesk::DrawStatusLine() {
  if (!limits_.SessionRunning || settings_.Node.CommandLineLogon) return;
  limits_.StatusRefreshDeadline = TickAdd(platform_.Clock.TickCount(), kStatusRefreshTicks);
  const ExitInfoRecord& x = settings_.ExitInfo;
  StatusFacts f;
  f.CallerName = settings_.Node.CallerName;
  f.Location = x.Location();
  f.DataPhone = x.DataPhone();
  f.VoicePhone = x.VoicePhone();
  f.LastTime = x.LastTime();
  f.LastDate = x.LastDate();
  f.FirstDate = x.FirstDate();
  f.LastCaller = x.LastCaller();
  f.Handle = x.Handle();
  f.NodeText = settings_.Node.NodeText;
  f.Baud = x.Baud();
  f.TotalCalls = x.TotalCalls();
  f.Security = settings_.Commands.CallerSecurity;
  f.TimesCalled = x.TimesCalled();
  f.Uploads = x.Uploads();
  f.Downloads = x.Downloads();
  f.UploadK = x.UploadK();
  f.DownloadK = x.DownloadK();
  f.MsgsPosted = x.MsgsPosted();
  f.HighRead = x.HighRead();
  f.NetmailCredit = x.NetmailCredit();
  f.AnsiMode = io_.AnsiMode();
  f.AvatarMode = io_.AvatarMode();
  f.MinutesLeft = limits_.MinutesLeft();
  f.MultitaskerTag = MultitaskerTag(settings_.MultitaskerKind);
  DrawStatusPage(screen_, statusPage_, f);
}

}  // namespace tvx
