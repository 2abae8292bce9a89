#include "session/check_schedule.h"

#include <gtest/gtest.h>

#include "doorio/door_io.h"
#include "doorio/time_limits.h"
#include "platform/pc_screen.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace tvx {
namespace {

constexpr int32_t kStart = 1000;

TurnFacts Idle() {
  TurnFacts f;
  f.SessionRunning = true;
  f.ShowLogonsOn = true;
  return f;
}

// Runs the turn's plan as the door does, with nothing found.
TurnPlan Turn(CheckSchedule& s, int32_t now, const TurnFacts& f = Idle()) {
  TurnPlan p = s.Plan(now, f);
  if (p.GatherFirst) s.GatherBegun();
  if (p.Mailbox) s.MailboxDrained(p, now, f.CallerTyping, false, 0);
  if (p.Notices) s.NoticesLooked(p, now);
  if (p.Logons) s.LogonsLooked(p, now);
  return p;
}

// The ticks from kStart on at which each check ran, over a span of quiet turns.
struct Runs {
  std::vector<int32_t> Mailbox, Notices, Logons;
};
Runs RunSpan(CheckSchedule& s, int32_t ticks, const TurnFacts& f = Idle()) {
  Runs r;
  for (int32_t t = kStart; t <= kStart + ticks; ++t) {
    TurnPlan p = Turn(s, t, f);
    if (p.Mailbox) r.Mailbox.push_back(t - kStart);
    if (p.Notices) r.Notices.push_back(t - kStart);
    if (p.Logons) r.Logons.push_back(t - kStart);
  }
  return r;
}

TEST(CheckSchedule, UnwatchedPollsKeepTheirOwnRhythm) {
  CheckSchedule s;
  s.Start(kStart);
  Runs r = RunSpan(s, 200);
  EXPECT_EQ(r.Mailbox,
            (std::vector<int32_t>{18,  26,  34,  42,  50,  58,  66,  74,  82,  90,  98, 106,
                                  114, 122, 130, 138, 146, 154, 162, 170, 178, 186, 194}));
  EXPECT_EQ(r.Notices, (std::vector<int32_t>{90, 180}));
  EXPECT_EQ(r.Logons, (std::vector<int32_t>{90, 180}));
}

// Watched, each poll is a safety net, and when one falls due the others come along:
// an idle node wakes once for all of them.
TEST(CheckSchedule, WatchedPollsComeTogetherAsASafetyNet) {
  CheckSchedule s;
  s.Start(kStart);
  for (Check c : {Check::Mailbox, Check::Notices, Check::Logons}) s.SetWatched(c, true);
  EXPECT_EQ(s.PollTicks(Check::Mailbox), kSafetyPollTicks);
  Runs r = RunSpan(s, 600);
  EXPECT_EQ(r.Mailbox, (std::vector<int32_t>{18, 198, 378, 558}));
  EXPECT_EQ(r.Notices, r.Mailbox);
  EXPECT_EQ(r.Logons, r.Mailbox);
  // Only the watched ones follow: an unwatched notice file keeps its own 90 ticks.
  CheckSchedule mixed;
  mixed.Start(kStart);
  mixed.SetWatched(Check::Mailbox, true);
  r = RunSpan(mixed, 400);
  EXPECT_EQ(r.Mailbox, (std::vector<int32_t>{18, 198, 378}));
  EXPECT_EQ(r.Notices, (std::vector<int32_t>{90, 180, 270, 360}));
}

TEST(CheckSchedule, WhatHoldsEachCheckBack) {
  struct Case {
    const char* Name;
    void (*Change)(TurnFacts&);
    bool Mailbox, Notices, Logons;
  };
  const Case cases[] = {
      {"idle", [](TurnFacts&) {}, true, true, true},
      // A mailbox is still polled while the caller types: what it holds waits.
      {"typing", [](TurnFacts& f) { f.CallerTyping = true; }, true, false, false},
      {"in a yak", [](TurnFacts& f) { f.InYak = true; }, false, true, true},
      {"logons not shown", [](TurnFacts& f) { f.ShowLogonsOn = false; }, true, true, false},
      {"session over", [](TurnFacts& f) { f.SessionRunning = false; }, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TurnFacts f = Idle();
    c.Change(f);
    CheckSchedule s;
    s.Start(kStart);
    TurnPlan p = s.Plan(kStart + 90, f);
    EXPECT_EQ(p.Mailbox, c.Mailbox);
    EXPECT_EQ(p.Notices, c.Notices);
    EXPECT_EQ(p.Logons, c.Logons);
  }
}

TEST(CheckSchedule, WordOfAChangeWaitsForTheEndOfTheLine) {
  CheckSchedule s;
  s.Start(kStart);
  s.Changed(Check::Mailbox);
  s.Changed(Check::Notices);
  TurnFacts typing = Idle();
  typing.CallerTyping = true;
  EXPECT_FALSE(s.WordWakes(Check::Mailbox, typing));
  TurnPlan p = Turn(s, kStart + 1, typing);
  EXPECT_FALSE(p.Mailbox);
  EXPECT_FALSE(p.Notices);
  // Polled while typing: the word is kept, since what came is held until the line ends.
  p = Turn(s, kStart + 18, typing);
  EXPECT_TRUE(p.Mailbox);
  EXPECT_TRUE(s.ChangeWaiting(Check::Mailbox));
  EXPECT_TRUE(s.WordWakes(Check::Mailbox, Idle()));
  p = Turn(s, kStart + 19);
  EXPECT_TRUE(p.Mailbox && p.MailboxNoticed && !p.MailboxPolled);
  EXPECT_TRUE(p.Notices && !p.NoticesPolled);
  EXPECT_FALSE(s.ChangeWaiting(Check::Mailbox));
  EXPECT_FALSE(s.ChangeWaiting(Check::Notices));
  // A look on word leaves the poll's rhythm as it was.
  EXPECT_FALSE(s.Plan(kStart + 25, Idle()).Mailbox);
  EXPECT_TRUE(s.Plan(kStart + 26, Idle()).Mailbox);
}

// Common memory's few slots: asleep on the safety net, word of a line is taken while the
// caller types too (into the held lines), or a few lines would fill the slots meanwhile.
TEST(CheckSchedule, ABoundedMailboxTakesWordWhileTheCallerTypes) {
  TurnFacts typing = Idle();
  typing.CallerTyping = true;
  TurnFacts yak = Idle();
  yak.InYak = true;
  CheckSchedule s;
  s.Start(kStart);
  s.SetWatched(Check::Mailbox, true);
  s.SetMailboxBounded(true);
  Turn(s, kStart + 18);
  s.Changed(Check::Mailbox);
  EXPECT_TRUE(s.WordWakes(Check::Mailbox, typing));
  EXPECT_FALSE(s.WordWakes(Check::Mailbox, yak));  // the yak's own text comes every turn
  TurnPlan p = Turn(s, kStart + 20, typing);
  EXPECT_TRUE(p.Mailbox && p.MailboxNoticed && !p.MailboxPolled);
  EXPECT_FALSE(s.ChangeWaiting(Check::Mailbox)) << "what the drain held needs no more word";
  EXPECT_FALSE(s.WordWakes(Check::Mailbox, typing));
  // The safety net's rhythm is left as it was.
  EXPECT_FALSE(s.Plan(kStart + 18 + kSafetyPollTicks - 1, typing).Mailbox);
  EXPECT_TRUE(s.Plan(kStart + 18 + kSafetyPollTicks, typing).Mailbox);
}

// Word of a change to a busy mailbox (the last drain on word found several lines, less
// than a tick ago) waits for one gathering wait, so one drain takes a storm of senders.
TEST(CheckSchedule, ABusyMailboxGathersOnceBeforeItsDrain) {
  CheckSchedule s;
  s.Start(kStart);
  s.Changed(Check::Mailbox);
  TurnPlan p = s.Plan(kStart + 1, Idle());
  ASSERT_TRUE(p.MailboxNoticed);
  s.MailboxDrained(p, kStart + 1, false, false, 5);
  s.Changed(Check::Mailbox);
  p = s.Plan(kStart + 1, Idle());
  EXPECT_TRUE(p.GatherFirst);
  EXPECT_FALSE(p.Mailbox);
  EXPECT_FALSE(s.TakeGather());  // nothing begun yet
  s.GatherBegun();
  EXPECT_TRUE(s.TakeGather());
  EXPECT_FALSE(s.TakeGather());
  p = s.Plan(kStart + 1, Idle());
  EXPECT_FALSE(p.GatherFirst);
  EXPECT_TRUE(p.Mailbox);
  s.MailboxDrained(p, kStart + 1, false, false, 1);
  // Two ticks on the mailbox is quiet again: word is taken at once.
  s.Changed(Check::Mailbox);
  p = s.Plan(kStart + 3, Idle());
  EXPECT_FALSE(p.GatherFirst);
  EXPECT_TRUE(p.Mailbox);
}

// Word of a change after a drain of the given records at `tick`, and its drain: whether
// the word waited for a gathering wait first.
bool Gathered(CheckSchedule& s, int32_t tick, int64_t records) {
  s.Changed(Check::Mailbox);
  TurnPlan p = s.Plan(tick, Idle());
  const bool gathered = p.GatherFirst;
  if (gathered) {
    s.GatherBegun();
    EXPECT_TRUE(s.TakeGather());
    p = s.Plan(tick, Idle());
  }
  EXPECT_TRUE(p.Mailbox && p.MailboxNoticed);
  s.MailboxDrained(p, tick, false, false, records);
  return gathered;
}

// A storm keeps the mailbox gathering for as long as the gathers bring several lines; a
// gather that brings one line alone ends it, so a quiet line after a burst is not held.
TEST(CheckSchedule, GathersOnlyWhileTheyBringSeveralLines) {
  CheckSchedule s;
  s.Start(kStart);
  EXPECT_FALSE(Gathered(s, kStart + 1, 2));
  EXPECT_TRUE(Gathered(s, kStart + 1, 6));
  EXPECT_TRUE(Gathered(s, kStart + 2, 9));
  EXPECT_TRUE(Gathered(s, kStart + 3, 1));  // the storm is over
  EXPECT_FALSE(Gathered(s, kStart + 3, 1));
  EXPECT_FALSE(Gathered(s, kStart + 4, 1));
  // Lone lines close together after a burst gather once at most, then come at once.
  EXPECT_FALSE(Gathered(s, kStart + 10, 3));
  EXPECT_TRUE(Gathered(s, kStart + 10, 1));
  EXPECT_FALSE(Gathered(s, kStart + 11, 1));
  EXPECT_FALSE(Gathered(s, kStart + 11, 1));
}

class CheckScheduleWakeTest : public ::testing::Test {
 protected:
  CheckScheduleWakeTest() : io(line, screen, console, modes), limits(clock, io) {
    clock.Now = kStart;
    modes.LocalMode = true;  // no time limit, no inactivity: only the schedule's own ticks
    modes.CommandLineLogon = true;
    schedule.Start(kStart);
  }
  FakeFossilDriver line;
  PcScreen screen;
  FakeConsole console;
  FakeClock clock;
  DoorModes modes;
  DoorIo io;
  TimeLimits limits;
  CheckSchedule schedule;
};

TEST_F(CheckScheduleWakeTest, WakesForTheNearestCheckItMayRun) {
  // Never longer than a mailbox poll; the first mailbox look comes at 18.
  EXPECT_EQ(schedule.WakeTick(kStart, Idle(), limits, false), kStart + kMailboxPollTicks);
  EXPECT_EQ(schedule.WakeTick(kStart + 15, Idle(), limits, false), kStart + 18);
  // A deadline passed but held back is no reason to wake: the key that ends it wakes.
  TurnFacts yak = Idle();
  yak.InYak = true;
  EXPECT_EQ(schedule.WakeTick(kStart + 20, yak, limits, false), kStart + 20 + kMailboxPollTicks);
  // Word waiting, or more to drain: at once.
  EXPECT_EQ(schedule.WakeTick(kStart, Idle(), limits, true), kStart);
  schedule.Changed(Check::Logons);
  EXPECT_EQ(schedule.WakeTick(kStart, Idle(), limits, false), kStart);
  TurnFacts typing = Idle();
  typing.CallerTyping = true;
  EXPECT_EQ(schedule.WakeTick(kStart, typing, limits, false), kStart + kMailboxPollTicks)
      << "word held back by the typing is no reason to wake";
}

TEST_F(CheckScheduleWakeTest, WatchedItSleepsUntilTheSafetyNetOrTheLimitsChecks) {
  for (Check c : {Check::Mailbox, Check::Notices, Check::Logons}) schedule.SetWatched(c, true);
  // The first mailbox look brings the others along; then all sleep for the safety net.
  Turn(schedule, kStart + 18);
  EXPECT_EQ(schedule.WakeTick(kStart + 18, Idle(), limits, false), kStart + 18 + kSafetyPollTicks);
  EXPECT_EQ(schedule.WakeTick(kStart + 90, Idle(), limits, false), kStart + 18 + kSafetyPollTicks);
  // The status line's refresh is among the limits' checks: it comes the tick after.
  modes.DropFilesRead = true;
  limits.SessionRunning = true;
  limits.DrawStatusLine = [] {};
  limits.StatusRefreshDeadline = kStart + 100;
  EXPECT_EQ(schedule.WakeTick(kStart + 90, Idle(), limits, false), kStart + 101);
}

}  // namespace
}  // namespace tvx
