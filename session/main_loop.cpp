// The one loop: input first, then the mailbox and the timed checks.
#include <algorithm>

#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/key_decoder.h"
#include "platform/tick_clock.h"
#include "session/door.h"

namespace tvx {

bool Door::HandleSignals() {
  SignalFlags s = platform_.Signals();
  if (s.Interrupted) EndProgram(255);
  if (s.Terminated && !terminateHandled_ && limits_.SessionRunning) {
    terminateHandled_ = true;
    LeaveChat();
    return true;
  }
  if (s.HungUp && limits_.SessionRunning && !localScreenDropped_) {
    if (!HangupEndsSession()) {
      // The sysop's terminal went away, not the caller: the session goes on without a
      // local screen, and the line's own hang-up is left to the carrier check.
      localScreenDropped_ = true;
      platform_.Local.DropTerminal();
      return false;
    }
    // Without a modem there is no carrier to lose: the terminal went away, and
    // the session ends as the sysop's exit key ends it.
    if (settings_.Modes.LocalMode)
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

TurnFacts Door::Facts() const {
  TurnFacts f;
  f.SessionRunning = limits_.SessionRunning;
  f.CallerTyping = editor_.CallerTyping;
  f.InYak = chat_.InYak();
  f.ShowLogonsOn = logons_.ShowLogonsOn();
  return f;
}

void Door::TakeTurn() {
  // What the turn sends the caller goes out in one write, before the wait.
  DoorIo::PrintScope print(io_);
  ServeInput();
  RunChecks();
}

void Door::ServeInput() {
  // Keys and the line are asked about once at least; what the wait saw spares the
  // calls, until anything came in.
  platform_.Line.QuietSinceWait((ready_ & kLineSlot) == 0);
  platform_.Local.QuietSinceWait((ready_ & kLocalSlot) == 0);
  int keys = 0;
  keysLeft_ = false;
  for (;;) {
    if (HandleSignals()) continue;
    if (!limits_.SessionRunning) break;
    if (!settings_.Modes.LocalMode && !io_.CarrierPresent()) {
      LostCarrier();
      continue;
    }
    if (limits_.TimeLimitReached()) {
      TimeExpired();
      continue;
    }
    if (limits_.InactivityReached()) {
      InactivityTimeout();
      continue;
    }
    if (platform_.Local.KeyWaiting()) {
      desk_.HandleLocalKey();
      if (!platform_.Local.KeyWaiting()) limits_.ResetInactivity();
      continue;
    }
    if (!keysLeft_ && io_.RemoteCharWaiting()) {
      const bool wasTyping = editor_.CallerTyping;
      editor_.OnRemoteChar(io_.FossilReceive());
      // A line handed on ends the keys of the turn: what came meanwhile is shown
      // before the next one.
      const bool lineDone = wasTyping && !editor_.CallerTyping && !chat_.InYak();
      keysLeft_ = (++keys >= kTurnKeys || lineDone) && io_.RemoteCharWaiting();
      if (keysLeft_ || !io_.RemoteCharWaiting()) limits_.ResetInactivity();
      if (editor_.RemoteEscapePending()) StartEscapeDeadline();
      continue;
    }
    if (!keysLeft_ && editor_.RemoteEscapePending() &&
        TickReached(escapeDeadline_, platform_.Clock.TickCount())) {
      editor_.OnRemoteTimeout();
      continue;
    }
    break;
  }
  platform_.Line.QuietSinceWait(false);
  platform_.Local.QuietSinceWait(false);
}

void Door::StartEscapeDeadline() {
  // Whole ticks, and one more: a tick begun long ago must not cut the wait short.
  const double perTick = platform_.Clock.MillisPerTick();
  const auto ticks = static_cast<int32_t>(kEscapeTimeoutMs / (perTick > 0 ? perTick : 1.0)) + 2;
  escapeDeadline_ = TickAdd(platform_.Clock.TickCount(), ticks);
}

void Door::RunChecks() {
  const int32_t now = platform_.Clock.TickCount();
  TakeWordOfChanges();
  drainMore_ = false;
  if (chat_.InYak()) {
    // Watched before the drain: what the partner wrote before the watch is taken now.
    ownFiles_.WatchYakMailbox();
    drainMore_ = exchange_.DrainYakMailbox();
  }
  const TurnPlan plan = schedule_.Plan(now, Facts());
  if (plan.GatherFirst) schedule_.GatherBegun();
  if (plan.Mailbox) {
    using After = NodeExchange::MailboxAfter;
    // A watched mailbox stays in place, emptied: its coming and going would only cost.
    const After after = schedule_.Watched(Check::Mailbox) ? After::Kept : After::TidiedWhenEmpty;
    const bool typing = editor_.CallerTyping;
    // The rest of a long mailbox comes on the next turn, after the caller's keys.
    const bool more = exchange_.DrainMailbox(typing, after);
    schedule_.MailboxDrained(plan, now, typing, more, exchange_.LastDrainRecords);
    if (more) drainMore_ = true;
  }
  if (!editor_.CallerTyping && limits_.SessionRunning && exchange_.HeldWaiting())
    exchange_.ShowHeldMessages();
  // Now and then, so that a silent node that left lets this one sleep again.
  if (plan.NoticesPolled) LookAtPoolBells(now);
  if (plan.Notices) {
    notices_.DrainBoardNotices();
    // Also looked after at every reload; this keeps it for a node that reloads nothing
    // (the logon watch of this same turn is a reload).
    if (plan.NoticesPolled && !(plan.Logons && plan.LogonsPolled)) runLock_.Keep();
    schedule_.NoticesLooked(plan, platform_.Clock.TickCount());
  }
  if (plan.Logons) {
    logons_.WatchLogons(settings_.RaConfig.SysopName, settings_.RaConfig.HideSysop != 0);
    schedule_.LogonsLooked(plan, platform_.Clock.TickCount());
  }
  limits_.WarnOfInactivity(now);
  limits_.CheckMinuteWarnings();
}

void Door::TakeWordOfChanges() {
  // A ring says the own common area was given something: the same as a changed mailbox.
  if ((ready_ & kBellSlot) != 0 && bell_.TakeRings()) schedule_.Changed(Check::Mailbox);
  if ((ready_ & kWatchSlot) == 0) return;
  ownFiles_.TakeWord(limits_.SessionRunning, platform_.Clock.TickCount());
  if (ownFiles_.TakeChatWord()) LookAtPoolBells(platform_.Clock.TickCount());
}

void Door::ReleaseTimeSlice() {
  io_.Flush();
  // One tick: only the key loops of display files come here, never a yak.
  int ms = static_cast<int>(platform_.Clock.MillisPerTick());
  WaitOnInputs(ms < 1 ? 1 : ms, false);
}

void Door::WaitOnInputs(int ms, bool withWatch) {
  const uint32_t seen =
      platform_.WaitInput({platform_.Line.PollFd(), platform_.Local.PollFd(), SignalWakeFd(),
                           withWatch ? ownFiles_.PollFd() : -1, withWatch ? bell_.PollFd() : -1},
                          ms);
  // A watch or bell left out of the wait may have word waiting all the same.
  ready_ = withWatch ? seen : seen | kWatchSlot | kBellSlot;
}

void Door::WaitForWork() {
  io_.Flush();
  if (schedule_.TakeGather()) {
    // Word of the senders' writes meanwhile is not needed: the drain comes next. Keys
    // left waiting are served first, and that turn is gathering time enough.
    const bool keysWaiting = keysLeft_ || platform_.Line.InputHeld();
    WaitOnInputs(keysWaiting ? 0 : kGatherMs, false);
    return;
  }
  const int32_t now = platform_.Clock.TickCount();
  int64_t ms = platform_.Clock.MillisUntil(schedule_.WakeTick(now, Facts(), limits_, drainMore_));
  // In yak every keystroke is drained on the next turn: without word of the partner's
  // typing, a short nap keeps it close behind.
  const bool yakWatched = ownFiles_.YakWatched() || bell_.Listening();
  if (chat_.InYak() && !yakWatched) {
    const int64_t nap = static_cast<int64_t>(platform_.Clock.MillisPerTick() / 3);
    if (ms > nap) ms = nap;
  }
  // A key held back for what may follow is due then, whatever follows.
  const int held = platform_.Line.HeldInputDueMs();
  if (held >= 0 && ms > held) ms = held;
  if (editor_.RemoteEscapePending())
    ms = std::min(ms, platform_.Clock.MillisUntil(escapeDeadline_));
  if (ms < 1) ms = 1;
  // Keys already in, or left for the next turn: only a look at the others, no sleep.
  if (keysLeft_ || platform_.Line.InputHeld()) ms = 0;
  WaitOnInputs(static_cast<int>(ms), true);
}

}  // namespace tvx
