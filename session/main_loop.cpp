// The one loop: input first, then the mailbox and the timed checks.
#include "platform/console.h"
#include "platform/file_watch.h"
#include "platform/fossil_driver.h"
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

namespace {

// Places in the list of a wait's descriptors.
enum WaitSlot : uint32_t {
  kLineSlot = 1u,
  kLocalSlot = 2u,
  kSignalSlot = 4u,
  kWatchSlot = 8u,
  kBellSlot = 16u,
};

}  // namespace

void Door::MainLoopTurn() {
  TakeTurn();
  WaitForWork();
}

void Door::TakeTurn() {
  // What the turn sends the caller goes out in one write, before the wait.
  DoorIo::PrintScope print(Io);
  // Keys and the line are asked about once at least; what the wait saw spares the
  // calls, until anything came in.
  Platform.Line.QuietSinceWait((ready_ & kLineSlot) == 0);
  Platform.Local.QuietSinceWait((ready_ & kLocalSlot) == 0);
  int keys = 0;
  keysLeft_ = false;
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
    if (SessionRunning && !keysLeft_ && Io.RemoteCharWaiting()) {
      const bool wasTyping = Editor.CallerTyping;
      Editor.OnRemoteChar(Io.FossilReceive());
      // A line handed on ends the keys of the turn: what came meanwhile is shown
      // before the next one.
      const bool lineDone = wasTyping && !Editor.CallerTyping && Editor.YakPartner == 0;
      keysLeft_ = (++keys >= kTurnKeys || lineDone) && Io.RemoteCharWaiting();
      if (keysLeft_ || !Io.RemoteCharWaiting()) Limits.ResetInactivity();
      continue;
    }
    break;
  }
  Platform.Line.QuietSinceWait(false);
  Platform.Local.QuietSinceWait(false);
  int32_t now = Platform.Clock.TickCount();
  TakeWordOfChanges();
  drainMore_ = false;
  if (Editor.YakPartner != 0) {
    // Watched before the drain: what the partner wrote before the watch is taken now.
    WatchYakMailbox();
    drainMore_ = Exchange.DrainYakMailbox();
  }
  // Where the door is told of changes to its own files, its polls are a safety net only:
  // when one of them is due the others come along, so an idle node wakes once for all.
  const bool mailboxServed = Editor.YakPartner == 0 && SessionRunning;
  const bool noticeServed = !Editor.CallerTyping;
  const bool logonServed = ShowLogonsOn && !Editor.CallerTyping && SessionRunning;
  bool mailboxDue = TickReached(MailboxDeadline, now);
  bool noticeDue = TickReached(BoardNoticeDeadline, now);
  bool logonDue = TickReached(LogonWatchDeadline, now);
  if ((mailboxWatch_ >= 0 && mailboxServed && mailboxDue) ||
      (noticeWatch_ >= 0 && noticeServed && noticeDue) ||
      (logonWatch_ >= 0 && logonServed && logonDue)) {
    mailboxDue = mailboxDue || mailboxWatch_ >= 0;
    noticeDue = noticeDue || noticeWatch_ >= 0;
    logonDue = logonDue || logonWatch_ >= 0;
  }
  bool mailboxNoticed = MailboxChanged && !Editor.CallerTyping && Editor.YakPartner == 0;
  // A mailbox is busy from a drain on word of a change that found several lines until
  // a tick passes without such a drain: it then gathers for a moment first, so one
  // drain takes what a storm of senders writes meanwhile.
  if (TickPassed(TickAdd(lastNoticedDrain_, 1), now)) mailboxBusy_ = false;
  if (mailboxNoticed && !gathered_ && mailboxBusy_) {
    gatherNext_ = true;
    mailboxNoticed = false;
  }
  if (mailboxServed && (mailboxDue || mailboxNoticed)) {
    // A message that comes while the caller types stays in the mailbox: the word of it
    // is kept until the line is done.
    if (!Editor.CallerTyping) MailboxChanged = false;
    using After = NodeExchange::MailboxAfter;
    // A watched mailbox stays in place, emptied: its coming and going would only cost.
    const After after = mailboxWatch_ >= 0 ? After::Kept : After::TidiedWhenEmpty;
    if (mailboxNoticed) lastNoticedDrain_ = now;
    gathered_ = false;
    // The rest of a long mailbox comes on the next turn, after the caller's keys.
    bool more = Exchange.DrainMailbox(Editor.CallerTyping, after);
    if (mailboxNoticed && Exchange.LastDrainRecords > 1) mailboxBusy_ = true;
    if (more) drainMore_ = true;
    // A look on word of a change leaves the poll's own rhythm as it was.
    if (more || mailboxDue) MailboxDeadline = more ? now : TickAdd(now, MailboxPollTicks());
  }
  if (!Editor.CallerTyping && SessionRunning && Exchange.HeldWaiting()) Exchange.ShowHeldMessages();
  if ((noticeDue || NoticeChanged) && noticeServed) {
    NoticeChanged = false;
    Notices.DrainBoardNotices();
    if (noticeDue) {
      // Also looked after at every reload; this keeps it for a node that reloads nothing
      // (the logon watch of this same turn is a reload).
      if (!(logonDue && logonServed)) RunLock.Keep();
      BoardNoticeDeadline = TickAdd(Platform.Clock.TickCount(),
                                    noticeWatch_ >= 0 ? kSafetyPollTicks : kBoardNoticeTicks);
    }
  }
  if ((logonDue || LogonChanged) && logonServed) {
    LogonChanged = false;
    Logons.WatchLogons(RaConfig.SysopName, RaConfig.HideSysop != 0);
    if (logonDue)
      LogonWatchDeadline = TickAdd(Platform.Clock.TickCount(),
                                   logonWatch_ >= 0 ? kSafetyPollTicks : kLogonWatchTicks);
  }
  if (Limits.InactivityWarningDue(now)) {
    Io.PrintLine("You are about to be exited for inactivity");
    Limits.InactivityWarned = true;
  }
  Limits.CheckMinuteWarnings();
}

int32_t Door::MailboxPollTicks() const {
  return mailboxWatch_ >= 0 ? kSafetyPollTicks : kMailboxPollTicks;
}

void Door::WatchOwnFiles() {
  if (Platform.Watch == nullptr) return;
  // The mailboxes are files only when the transport keeps them (KeepOwnFile); the notice
  // file always is. They are kept in place and watched on themselves, so no other node's
  // traffic wakes this one. The yak mailbox follows with the first yak (WatchYakMailbox):
  // most callers never yak.
  mailboxWatch_ = KeepAndWatch(Exchange.MailboxPath(Self.NodeNumber));
  noticeWatch_ = Platform.Watch->Add(Notices.NoticePath(Self.NodeNumber));
  logonWatch_ = Platform.Watch->Add(Self.RaDirectory + "USERON.BBS");
}

void Door::WatchYakMailbox() {
  if (yakWatchTried_ || Platform.Watch == nullptr) return;
  yakWatchTried_ = true;
  yakWatch_ = KeepAndWatch(Exchange.YakPath(Self.NodeNumber));
  Exchange.YakMailboxKept = yakWatch_ >= 0;
}

int Door::KeepAndWatch(const std::string& path) {
  return Exchange.KeepOwnFile(path) ? Platform.Watch->AddKept(path) : -1;
}

void Door::TakeWordOfChanges() {
  // A ring says the own common area was given something: the same as a changed mailbox.
  if ((ready_ & kBellSlot) != 0 && Bell.TakeRings()) MailboxChanged = true;
  if (!WatchWorking() || (ready_ & kWatchSlot) == 0) return;
  const uint32_t changed = Platform.Watch->TakeChanged();
  if (changed == 0) return;
  auto has = [](uint32_t bits, int bit) { return bit >= 0 && (bits >> bit & 1u) != 0; };
  if (has(changed, mailboxWatch_)) MailboxChanged = true;
  if (has(changed, noticeWatch_)) NoticeChanged = true;
  if (has(changed, logonWatch_)) LogonChanged = true;
  // Yak text is drained on every turn of a yak; the word of it only ends the wait.
  const uint32_t lost = Platform.Watch->TakeLost();
  // A kept mailbox that went (moved away to be drained, or removed by someone) is put
  // back and watched again: what a sender began meanwhile is looked at then. Once the
  // session is over, it stays gone.
  if (!SessionRunning) return;
  if (has(lost, mailboxWatch_) &&
      !RewatchOwnFile(mailboxWatch_, Exchange.MailboxPath(Self.NodeNumber))) {
    mailboxWatch_ = -1;
    MailboxDeadline = Platform.Clock.TickCount();  // back to the polls, from now
  }
  if (has(lost, yakWatch_) && !RewatchOwnFile(yakWatch_, Exchange.YakPath(Self.NodeNumber))) {
    yakWatch_ = -1;
    Exchange.YakMailboxKept = false;
  }
}

bool Door::RewatchOwnFile(int bit, const std::string& path) {
  return Exchange.KeepOwnFile(path) && Platform.Watch->Rewatch(bit);
}

bool Door::WatchWorking() const {
  return Platform.Watch != nullptr && Platform.Watch->Working();
}

void Door::ReleaseTimeSlice() {
  Io.Flush();
  // One tick: only the key loops of display files come here, never a yak.
  int ms = static_cast<int>(Platform.Clock.MillisPerTick());
  WaitOnInputs(ms < 1 ? 1 : ms, false);
}

void Door::WaitOnInputs(int ms, bool withWatch) {
  const uint32_t seen = Platform.WaitInput(
      {Platform.Line.PollFd(), Platform.Local.PollFd(), SignalWakeFd(),
       withWatch && WatchWorking() ? Platform.Watch->PollFd() : -1, withWatch ? Bell.PollFd() : -1},
      ms);
  // A watch or bell left out of the wait may have word waiting all the same.
  ready_ = withWatch ? seen : seen | kWatchSlot | kBellSlot;
}

void Door::WaitForWork() {
  Io.Flush();
  const int32_t now = Platform.Clock.TickCount();
  int32_t wake = now;
  if (!drainMore_ && !(MailboxChanged && !Editor.CallerTyping && Editor.YakPartner == 0) &&
      !(NoticeChanged && !Editor.CallerTyping) &&
      !(LogonChanged && ShowLogonsOn && !Editor.CallerTyping)) {
    // Until the nearest of the door's own deadlines; input, word of a changed file
    // or a signal end the wait sooner. A deadline already passed but held back (by
    // the caller typing, or a yak) is no reason to wake: the key that ends the
    // typing, or the yak, wakes the wait.
    int32_t most = MailboxPollTicks();
    auto consider = [&](bool wanted, int32_t tick) {
      const int32_t n =
          static_cast<int32_t>(static_cast<uint32_t>(tick) - static_cast<uint32_t>(now));
      if (wanted && n > 0 && n < most) most = n;
    };
    consider(Editor.YakPartner == 0 && SessionRunning, MailboxDeadline);
    consider(!Editor.CallerTyping, BoardNoticeDeadline);
    consider(ShowLogonsOn && !Editor.CallerTyping && SessionRunning, LogonWatchDeadline);
    wake = Limits.NextCheckTick(now, most);
  }
  int64_t ms = Platform.Clock.MillisUntil(wake);
  if (gatherNext_) {
    // Word of the senders' writes meanwhile is not needed: the drain comes next.
    gatherNext_ = false;
    gathered_ = true;
    WaitOnInputs(kGatherMs, false);
    return;
  }
  // In yak every keystroke is drained on the next turn: without word of the partner's
  // typing, a short nap keeps it close behind.
  const bool yakWatched = (yakWatch_ >= 0 && WatchWorking()) || Bell.Listening();
  if (Editor.YakPartner != 0 && !yakWatched) {
    const int64_t nap = static_cast<int64_t>(Platform.Clock.MillisPerTick() / 3);
    if (ms > nap) ms = nap;
  }
  if (ms < 1) ms = 1;
  // Keys already in, or left for the next turn: only a look at the others, no sleep.
  if (keysLeft_ || Platform.Line.InputHeld()) ms = 0;
  WaitOnInputs(static_cast<int>(ms), true);
}

}  // namespace tvx
