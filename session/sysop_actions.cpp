// What the sysop's local keys do.
#include "platform/console.h"
#include "platform/tick_clock.h"
#include "session/door.h"
#include "session/sysop_keys.h"
#include "sysop/multitasker.h"
#include "sysop/status_line.h"

namespace tvx {

// A negative ReadKey result ends the call with nothing done. Zero marks an extended key whose scan
// code comes from a second ReadKey, so the two reads must stay in this order.
void Door::HandleLocalKey() {
  int key = Platform.Local.ReadKey();
  if (key < 0) return;
  if (key != 0) {
    Editor.OnLocalChar(static_cast<uint8_t>(key));
    return;
  }
  RunSysopKey(*this, Platform.Local.ReadKey());
}

// ShellKeyOn overrides the rest. Without it the key is refused only when the console is on
// standard input and output and the session is local or the caller sits on that console.
bool Door::ShellKeyAllowed() const {
  if (Platform.ShellKeyOn) return true;
  return !(Platform.ConsoleOnStandardIo && (LocalMode || Platform.CallerOnConsole));
}

void Door::ShellKey() {
  if (ShellKeyAllowed())
    DosShell();
  else
    Platform.Local.Beep();
}

void Door::DosShell() {
  Io.PrintLine("Scuse me while I shell to dos...");
  Io.PrintLine("Wont be a minute...");
  Screen.SetWindow(1, 1, 79, 24);
  Screen.ClearWindow();
  Io.Flush();
  Platform.Local.Suspend();
  Platform.RunShell();
  Platform.Local.Resume();
  // Rows 24 and 25 belong to the status pages, so the text window ends at row 23 again before
  // anything more is printed.
  Screen.SetWindow(1, 1, 80, 23);
  Io.PrintLine("Im finished now. Thanks..");
  DrawStatusLine();
}

void Door::LockOut() {
  // A deadline 1800 behind the current count has already passed. Nothing here ends the session;
  // the method only moves the deadline and sends the messages.
  Limits.LogoffDeadline = TickAdd(Platform.Clock.TickCount(), -1800);
  Exchange.BroadcastToChannel("User was locked out by SysOp");
  Io.PrintLine("You have been locked out of the system by the SysOp");
  Io.PrintLine("Please dont call back!");
}

void Door::AdjustTime(int direction) {
  // Below two minutes both directions are ignored, so time cannot be added then either.
  if (Limits.MinutesLeft() < 2) return;
  Limits.LogoffDeadline = TickAdd(Limits.LogoffDeadline, 60 * direction);
  if (!CommandLineLogon) BlankStatusRows(Screen);
  // Page 0 is the one that shows the minutes left, so it must be chosen before the redraw.
  StatusPage = 0;
  DrawStatusLine();
}

void Door::ShowStatusPage(int page) {
  StatusPage = page;
  if (!CommandLineLogon) BlankStatusRows(Screen);
  DrawStatusLine();
}

void Door::DrawStatusLine() {
  if (!SessionRunning || CommandLineLogon) return;
  Limits.StatusRefreshDeadline = TickAdd(Platform.Clock.TickCount(), kStatusRefreshTicks);
  StatusFacts f;
  f.CallerName = Self.CallerName;
  f.Location = ExitInfo.Location();
  f.DataPhone = ExitInfo.DataPhone();
  f.VoicePhone = ExitInfo.VoicePhone();
  f.LastTime = ExitInfo.LastTime();
  f.LastDate = ExitInfo.LastDate();
  f.FirstDate = ExitInfo.FirstDate();
  f.LastCaller = ExitInfo.LastCaller();
  f.Handle = ExitInfo.Handle();
  f.NodeText = Self.NodeText;
  f.Baud = ExitInfo.Baud();
  f.TotalCalls = ExitInfo.TotalCalls();
  f.Security = CallerSecurity;
  f.TimesCalled = ExitInfo.TimesCalled();
  f.Uploads = ExitInfo.Uploads();
  f.Downloads = ExitInfo.Downloads();
  f.UploadK = ExitInfo.UploadK();
  f.DownloadK = ExitInfo.DownloadK();
  f.MsgsPosted = ExitInfo.MsgsPosted();
  f.HighRead = ExitInfo.HighRead();
  f.NetmailCredit = ExitInfo.NetmailCredit();
  f.AnsiMode = Io.AnsiMode;
  f.AvatarMode = Io.AvatarMode;
  f.MinutesLeft = Limits.MinutesLeft();
  f.MultitaskerTag = MultitaskerTag(MultitaskerKind);
  DrawStatusPage(Screen, StatusPage, f);
}

}  // namespace tvx
