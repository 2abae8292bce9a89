#include "platform/tick_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

int32_t TicksOver(MonotonicTickClock& clock, int ms) {
  int32_t start = clock.TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return static_cast<int32_t>(static_cast<uint32_t>(clock.TickCount()) -
                              static_cast<uint32_t>(start));
}

// Loose bounds: a busy machine stretches sleeps, it never shortens them.
TEST(TickClockTest, TicksAdvanceAtTheBiosRateTimesTheSpeed) {
  MonotonicTickClock normal(1);
  EXPECT_GT(normal.TickCount(), 0);
  int32_t ticks = TicksOver(normal, 550);  // about 10 ticks
  EXPECT_GE(ticks, 9);
  EXPECT_LE(ticks, 30);

  MonotonicTickClock fast(100);
  ticks = TicksOver(fast, 200);  // about 364 ticks
  EXPECT_GE(ticks, 340);
  EXPECT_LE(ticks, 1500);

  EXPECT_NEAR(normal.MillisPerTick(), 54.925, 0.01);
  EXPECT_NEAR(fast.MillisPerTick(), 0.54925, 0.0001);
}

TEST(TickClockTest, WaitSecondsIsShortenedBySpeed) {
  MonotonicTickClock fast(1000);
  auto start = Clock::now();
  fast.WaitSeconds(5);  // 5 ms of real time
  fast.WaitSeconds(0);
  fast.WaitSeconds(-7);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

  MonotonicTickClock ten(10);
  start = Clock::now();
  ten.WaitSeconds(1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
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
