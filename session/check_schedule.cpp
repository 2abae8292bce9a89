#include "session/check_schedule.h"

#include "doorio/time_limits.h"
#include "platform/tick_clock.h"

namespace tvx {

namespace {

constexpr Check kChecks[] = {Check::Mailbox, Check::Notices, Check::Logons};

int32_t BaseTicks(Check check) {
  switch (check) {
    case Check::Mailbox: return kMailboxPollTicks;
    case Check::Notices: return kBoardNoticeTicks;
    case Check::Logons: return kLogonWatchTicks;
  }
  return kMailboxPollTicks;
}

// Word of a change is taken while the caller is not typing (a bounded mailbox's all the
// same); the mailbox's not in a yak either (yak lines come by the yak mailbox), the
// logons' only while they are shown.
bool WordServed(Check check, const TurnFacts& f, bool mailboxBounded) {
  switch (check) {
    case Check::Mailbox: return (!f.CallerTyping || mailboxBounded) && !f.InYak;
    case Check::Notices: return !f.CallerTyping;
    case Check::Logons: return f.ShowLogonsOn && !f.CallerTyping;
  }
  return false;
}

}  // namespace

void CheckSchedule::Start(int32_t now) {
  At(Check::Logons).Deadline = TickAdd(now, kLogonWatchTicks);
  At(Check::Notices).Deadline = TickAdd(now, kBoardNoticeTicks);
  At(Check::Mailbox).Deadline = TickAdd(now, kFirstMailboxTicks);
}

void CheckSchedule::SetWatched(Check check, bool watched) {
  At(check).Watched = watched;
}

bool CheckSchedule::Watched(Check check) const {
  return At(check).Watched;
}

void CheckSchedule::SetMailboxBounded(bool bounded) {
  mailboxBounded_ = bounded;
}

int32_t CheckSchedule::PollTicks(Check check) const {
  return At(check).Watched ? kSafetyPollTicks : BaseTicks(check);
}

void CheckSchedule::Changed(Check check) {
  At(check).Changed = true;
}

bool CheckSchedule::ChangeWaiting(Check check) const {
  return At(check).Changed;
}

// A mailbox is polled while the caller types (what comes is held), never in a yak.
bool CheckSchedule::Served(Check check, const TurnFacts& f) {
  switch (check) {
    case Check::Mailbox: return !f.InYak && f.SessionRunning;
    case Check::Notices: return !f.CallerTyping;
    case Check::Logons: return f.ShowLogonsOn && !f.CallerTyping && f.SessionRunning;
  }
  return false;
}

bool CheckSchedule::WordWakes(Check check, const TurnFacts& facts) const {
  return At(check).Changed && WordServed(check, facts, mailboxBounded_);
}

TurnPlan CheckSchedule::Plan(int32_t now, const TurnFacts& facts) const {
  bool due[3];
  bool safetyNetDue = false;
  for (Check c : kChecks) {
    bool& d = due[Index(c)];
    d = TickReached(At(c).Deadline, now);
    safetyNetDue = safetyNetDue || (At(c).Watched && Served(c, facts) && d);
  }
  // Where the door is told of changes, its polls are a safety net only: when one of them
  // is due the others come along, so an idle node wakes once for all.
  if (safetyNetDue)
    for (Check c : kChecks) due[Index(c)] = due[Index(c)] || At(c).Watched;

  TurnPlan plan;
  bool noticed = WordWakes(Check::Mailbox, facts);
  const bool busy = mailboxBusy_ && !TickPassed(TickAdd(lastBusyDrain_, 1), now);
  if (noticed && !gathered_ && busy) {
    plan.GatherFirst = true;
    noticed = false;
  }
  const bool mailboxDue = due[Index(Check::Mailbox)];
  plan.Mailbox = Served(Check::Mailbox, facts) && (mailboxDue || noticed);
  plan.MailboxPolled = mailboxDue;
  plan.MailboxNoticed = noticed;
  plan.NoticesPolled = due[Index(Check::Notices)];
  plan.Notices =
      Served(Check::Notices, facts) && (plan.NoticesPolled || At(Check::Notices).Changed);
  plan.LogonsPolled = due[Index(Check::Logons)];
  plan.Logons = Served(Check::Logons, facts) && (plan.LogonsPolled || At(Check::Logons).Changed);
  return plan;
}

int32_t CheckSchedule::WakeTick(int32_t now, const TurnFacts& facts, const TimeLimits& limits,
                                bool moreToDo) const {
  if (moreToDo) return now;
  for (Check c : kChecks)
    if (WordWakes(c, facts)) return now;
  // A deadline already passed but held back (by the caller typing, or a yak) is no reason
  // to wake: the key that ends the typing, or the yak, wakes the wait.
  int32_t most = PollTicks(Check::Mailbox);
  for (Check c : kChecks) {
    const int32_t n = TicksUntil(At(c).Deadline, now);
    if (Served(c, facts) && n > 0 && n < most) most = n;
  }
  return limits.NextCheckTick(now, most);
}

void CheckSchedule::GatherBegun() {
  gatherNext_ = true;
}

bool CheckSchedule::TakeGather() {
  if (!gatherNext_) return false;
  gatherNext_ = false;
  gathered_ = true;
  return true;
}

void CheckSchedule::MailboxDrained(const TurnPlan& plan, int32_t now, bool callerTyping, bool more,
                                   int64_t records) {
  Entry& mailbox = At(Check::Mailbox);
  // A message that comes while the caller types stays in the mailbox: the word of it is
  // kept until the line is done. A bounded mailbox's drain took it into the held lines.
  if (!callerTyping || mailboxBounded_) mailbox.Changed = false;
  if (TickPassed(TickAdd(lastBusyDrain_, 1), now)) mailboxBusy_ = false;
  // A gathering wait that brought no second line did not pay: a lone line is not kept
  // waiting again on the word of the one before.
  if (gathered_ && records <= 1) mailboxBusy_ = false;
  gathered_ = false;
  if (plan.MailboxNoticed && records > 1) {
    mailboxBusy_ = true;
    lastBusyDrain_ = now;
  }
  // A look on word of a change leaves the poll's own rhythm as it was; the rest of a long
  // mailbox comes on the next turn.
  if (more || plan.MailboxPolled)
    mailbox.Deadline = more ? now : TickAdd(now, PollTicks(Check::Mailbox));
}

void CheckSchedule::NoticesLooked(const TurnPlan& plan, int32_t after) {
  At(Check::Notices).Changed = false;
  if (plan.NoticesPolled) At(Check::Notices).Deadline = TickAdd(after, PollTicks(Check::Notices));
}

void CheckSchedule::LogonsLooked(const TurnPlan& plan, int32_t after) {
  At(Check::Logons).Changed = false;
  if (plan.LogonsPolled) At(Check::Logons).Deadline = TickAdd(after, PollTicks(Check::Logons));
}

void CheckSchedule::PollMailboxFrom(int32_t now) {
  At(Check::Mailbox).Watched = false;
  At(Check::Mailbox).Deadline = now;
}

}  // namespace tvx
