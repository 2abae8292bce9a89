#include "platform/tick_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

// The ticks counted over a sleep of at least `ms`, and the real time it took.
int32_t TicksOver(MonotonicTickClock& clock, int ms, double* tookMs) {
  auto begin = Clock::now();
  int32_t start = clock.TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  int32_t end = clock.TickCount();
  *tookMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

// A busy machine stretches the sleep; the ticks are held to the time it really took.
TEST(TickClockTest, TicksAdvanceAtTheBiosRateTimesTheSpeed) {
  MonotonicTickClock normal(1);
  EXPECT_GT(normal.TickCount(), 0);
  double took = 0;
  int32_t ticks = TicksOver(normal, 550, &took);  // about 10 ticks
  EXPECT_GE(ticks, 9);
  EXPECT_LE(ticks, took / 54.925 + 1) << took << " ms";

  MonotonicTickClock fast(100);
  ticks = TicksOver(fast, 200, &took);  // about 364 ticks
  EXPECT_GE(ticks, 363);
  EXPECT_LE(ticks, took / 0.54925 + 1) << took << " ms";

  EXPECT_NEAR(normal.MillisPerTick(), 54.925, 0.01);
  EXPECT_NEAR(fast.MillisPerTick(), 0.54925, 0.0001);
}

// Ten door minutes at a speed of 100000 are 6 ms: a wait that were not shortened
// would run into the test's own time-out.
TEST(TickClockTest, WaitSecondsIsShortenedBySpeed) {
  MonotonicTickClock fast(100000);
  int32_t start = fast.TickCount();
  fast.WaitSeconds(600);
  fast.WaitSeconds(0);
  fast.WaitSeconds(-7);
  EXPECT_GE(
      static_cast<int32_t>(static_cast<uint32_t>(fast.TickCount()) - static_cast<uint32_t>(start)),
      600 * 18);

  MonotonicTickClock ten(10);
  auto begin = Clock::now();
  ten.WaitSeconds(1);
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(100));
}

// A clock that stands still at a given tick.
class StillClock : public TickClock {
 public:
  StillClock(int32_t now, double msPerTick) : now_(now), msPerTick_(msPerTick) {}
  int32_t TickCount() override { return now_; }
  std::tm LocalTime() override { return std::tm{}; }
  void WaitSeconds(int32_t) override {}
  double MillisPerTick() const override { return msPerTick_; }

 private:
  int32_t now_;
  double msPerTick_;
};

TEST(TickClockTest, MillisUntilATickAreRoundedUpAndSurviveTheWrap) {
  struct Case {
    int32_t Now, Tick;
    double MsPerTick;
    int64_t Ms;
  } cases[] = {
      {100, 103, 50.0, 150},               // whole milliseconds stay as they are
      {100, 103, 54.925, 165},             // 164.775 rounded up
      {100, 100, 54.925, 0},               // due now
      {100, 90, 54.925, 0},                // passed
      {INT32_MAX, INT32_MIN + 1, 0.5, 1},  // two ticks on, across the wrap
      {-5, 2, 0.1, 1},                     // 0.7 rounded up
  };
  for (const Case& c : cases) {
    StillClock clock(c.Now, c.MsPerTick);
    EXPECT_EQ(clock.MillisUntil(c.Tick), c.Ms) << c.Now << " to " << c.Tick;
  }
}

TEST(TickClockTest, MillisUntilANearTickOfTheRealClock) {
  MonotonicTickClock clock(1.0);
  const int32_t now = clock.TickCount();
  // The clock only moves on after `now`: tick now + n begins within n ticks.
  for (int32_t n : {1, 3})
    EXPECT_LE(clock.MillisUntil(TickAdd(now, n)),
              static_cast<int64_t>(n * clock.MillisPerTick()) + 1)
        << n;
  EXPECT_EQ(clock.MillisUntil(TickAdd(now, -1)), 0);
}

TEST(TickClockTest, SpeedFromText) {
  struct Case {
    const char* value;  // nullptr: unset
    double speed;
  };
  const Case cases[] = {{nullptr, 1},  {"", 1},    {"4", 4},   {"0.5", 0.5},
                        {"250 ", 250}, {"0", 1},   {"-2", 1},  {"abc", 1},
                        {"3x", 1},     {"nan", 1}, {"inf", 1}, {"1e400", 1}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ClockSpeedFromText(c.value ? c.value : ""), c.speed)
        << (c.value ? c.value : "(unset)");
  }
}

TEST(TickClockTest, BadSpeedGivenDirectlyRunsAtNormalSpeed) {
  MonotonicTickClock zero(0), negative(-5);
  EXPECT_NEAR(zero.MillisPerTick(), 54.925, 0.01);
  EXPECT_NEAR(negative.MillisPerTick(), 54.925, 0.01);
}

}  // namespace
}  // namespace tvx
