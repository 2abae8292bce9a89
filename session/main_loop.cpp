// The one loop: input first, then the mailbox and the timed checks.
#include "platform/console.h"
#include "platform/serial_line.h"
#include "platform/tick_clock.h"
#include "session/door.h"

namespace tvx {

bool Door::HandleSignals() {
  SignalFlags s = Platform.Signals();
  if (s.Interrupted) EndProgram(255);
  if (s.Terminated && !terminateHandled_ && SessionRunning) {
    terminateHandled_ = true;
    LeaveChat();
    return true;
  }
  if (s.HungUp && SessionRunning && !localScreenDropped_) {
    if (!HangupEndsSession()) {
      // The sysop's terminal went away, not the caller: the session goes on without a
      // local screen, and the line's own hang-up is left to the carrier check.
      localScreenDropped_ = true;
      Platform.Local.DropTerminal();
      return false;
    }
    // Without a modem there is no carrier to lose: the terminal went away, and
    // the session ends as the sysop's exit key ends it.
    if (LocalMode)
      LeaveChat();
    else
      LostCarrier();
    return true;
  }
  return false;
}

void Door::MainLoopTurn() {
  for (;;) {
    if (HandleSignals()) continue;
    if (SessionRunning && !LocalMode && !Io.CarrierPresent()) {
      LostCarrier();
      continue;
    }
    if (SessionRunning && Limits.TimeLimitReached()) {
      TimeExpired();
      continue;
    }
    if (SessionRunning && Limits.InactivityReached()) {
      InactivityTimeout();
      continue;
    }
    if (SessionRunning && Platform.Local.KeyWaiting()) {
      HandleLocalKey();
      if (!Platform.Local.KeyWaiting()) Limits.ResetInactivity();
      continue;
    }
    if (SessionRunning && Io.RemoteCharWaiting()) {
      Editor.OnRemoteChar(Io.FossilReceive());
      if (!Io.RemoteCharWaiting()) Limits.ResetInactivity();
      continue;
    }
    break;
  }
  int32_t now = Platform.Clock.TickCount();
  if (Editor.YakPartner != 0) Exchange.DrainYakMailbox();
  if (Editor.YakPartner == 0 && SessionRunning && TickReached(MailboxDeadline, now)) {
    // The rest of a long mailbox comes on the next turn, after the caller's keys.
    bool more = Exchange.DrainMailbox(Editor.CallerTyping);
    MailboxDeadline = more ? now : TickAdd(now, kMailboxPollTicks);
  }
  if (!Editor.CallerTyping && SessionRunning && Exchange.HeldWaiting()) Exchange.ShowHeldMessages();
  if (TickReached(BoardNoticeDeadline, now) && !Editor.CallerTyping) {
    Notices.DrainBoardNotices();
    BoardNoticeDeadline = TickAdd(Platform.Clock.TickCount(), kBoardNoticeTicks);
  }
  if (ShowLogonsOn && !Editor.CallerTyping && TickReached(LogonWatchDeadline, now) &&
      SessionRunning) {
    Logons.WatchLogons(RaConfig.SysopName, RaConfig.HideSysop != 0);
    LogonWatchDeadline = TickAdd(Platform.Clock.TickCount(), kLogonWatchTicks);
  }
  if (Limits.InactivityWarningDue(now)) {
    Io.PrintLine("You are about to be exited for inactivity");
    Limits.InactivityWarned = true;
  }
  Limits.CheckMinuteWarnings();
  ReleaseTimeSlice();
}

void Door::ReleaseTimeSlice() {
  Io.Flush();
  int ms = static_cast<int>(Platform.Clock.MillisPerTick());
  // In yak every keystroke is drained on the next turn: a shorter nap keeps the
  // partner's typing close behind.
  if (Editor.YakPartner != 0) ms /= 3;
  Platform.WaitInput({Platform.Line.PollFd(), Platform.Local.PollFd(), SignalWakeFd()},
                     ms < 1 ? 1 : ms);
}

}  // namespace tvx
