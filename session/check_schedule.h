// When the main loop's looks come due: the own mailbox, the board's notices and the
// logon watch, each on its own deadline or on word of a change to its file; the time
// limits' checks (status refresh, warnings, limits) are asked of TimeLimits. Plan and
// WakeTick only look: a test drives them with made-up ticks.
#pragma once
#include <cstdint>

namespace tvx {

class TimeLimits;

constexpr int32_t kMailboxPollTicks = 8;
constexpr int32_t kBoardNoticeTicks = 90;
constexpr int32_t kLogonWatchTicks = 90;
// The same polls where the door is told of changes to the files they look at: only a
// safety net then, ten seconds (a third of the status refresh): an idle node wakes and
// looks at its files that seldom, at a couple of system calls a second.
constexpr int32_t kSafetyPollTicks = 180;
// The first mailbox look after the start comes sooner than the others.
constexpr int32_t kFirstMailboxTicks = 18;

enum class Check { Mailbox, Notices, Logons };

// What a turn's looks depend on.
struct TurnFacts {
  bool SessionRunning = false;
  bool CallerTyping = false;
  bool InYak = false;
  bool ShowLogonsOn = false;
};

// One turn's looks, as Plan finds them.
struct TurnPlan {
  bool Mailbox = false;
  bool MailboxPolled = false;   // its deadline came (else word of a change brought it)
  bool MailboxNoticed = false;  // word of a change brought it
  // Word came for a busy mailbox: the turn leaves it and the wait gathers for a moment.
  bool GatherFirst = false;
  bool Notices = false, NoticesPolled = false;
  bool Logons = false, LogonsPolled = false;
};

class CheckSchedule {
 public:
  // The deadlines of a session starting now.
  void Start(int32_t now);
  // The door is told of changes to the check's file: its poll is only a safety net.
  void SetWatched(Check check, bool watched);
  bool Watched(Check check) const;
  // The mailbox holds only a few lines (common memory's slots): word of one is taken while
  // the caller types too, into the held lines, so that its writers never find it full.
  void SetMailboxBounded(bool bounded);
  int32_t PollTicks(Check check) const;
  // Word that the check's file changed; kept until the check runs.
  void Changed(Check check);
  bool ChangeWaiting(Check check) const;
  // The check's poll may run (its deadline alone is no reason while it may not).
  static bool Served(Check check, const TurnFacts& facts);
  // Word of a change to the check's file is acted on now: it ends the wait.
  bool WordWakes(Check check, const TurnFacts& facts) const;

  TurnPlan Plan(int32_t now, const TurnFacts& facts) const;
  // The tick the loop's wait must end by; now when word is waiting or more is to do.
  int32_t WakeTick(int32_t now, const TurnFacts& facts, const TimeLimits& limits,
                   bool moreToDo) const;

  // What the turn did, so the next deadlines follow.
  void GatherBegun();
  // True once after GatherBegun: the wait that gathers is this one.
  bool TakeGather();
  void MailboxDrained(const TurnPlan& plan, int32_t now, bool callerTyping, bool more,
                      int64_t records);
  void NoticesLooked(const TurnPlan& plan, int32_t after);
  void LogonsLooked(const TurnPlan& plan, int32_t after);
  // Back to the mailbox's polls from now (its watch was lost).
  void PollMailboxFrom(int32_t now);

 private:
  struct Entry {
    int32_t Deadline = 0;
    bool Watched = false;
    bool Changed = false;
  };
  static constexpr int Index(Check check) { return static_cast<int>(check); }
  Entry& At(Check check) { return entries_[Index(check)]; }
  const Entry& At(Check check) const { return entries_[Index(check)]; }
  Entry entries_[3];
  // A mailbox is busy from a drain on word of a change that found several lines until a
  // tick passes without such a drain, or a gathering wait brings no second line: word of
  // it then waits a moment first, so that one drain takes what a storm of senders writes
  // meanwhile.
  bool mailboxBusy_ = false;
  bool mailboxBounded_ = false;
  int32_t lastBusyDrain_ = 0;
  bool gatherNext_ = false, gathered_ = false;
};

}  // namespace tvx
