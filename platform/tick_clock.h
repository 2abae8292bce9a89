// BIOS clock stand-in: ticks at 1193180/65536 per second from a monotonic clock.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace tvx {

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual int32_t TickCount() = 0;
  // The wall clock, for dates and times shown or logged (never sped up).
  virtual std::tm LocalTime() = 0;
  // Sleeps for a number of door seconds (shortened by the clock speed).
  virtual void WaitSeconds(int32_t seconds) = 0;
  // Real milliseconds that one door tick lasts.
  virtual double MillisPerTick() const = 0;
  // Real milliseconds until the tick begins (0 when it has), rounded up.
  virtual int64_t MillisUntil(int32_t tick);
};

// A deadline is reached when now has come to it; survives 32-bit wrap.
inline bool TickReached(int32_t deadline, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(deadline)) >= 0;
}
// now is strictly later than the mark.
inline bool TickPassed(int32_t mark, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(mark)) > 0;
}
// Ticks from now until tick (negative once it has passed); survives 32-bit wrap.
inline int32_t TicksUntil(int32_t tick, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(tick) - static_cast<uint32_t>(now));
}
inline int32_t TickAdd(int32_t t, int32_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(n));
}

// The wall clock in local time, for dates and times shown or logged.
std::tm LocalTimeNow();

// The real clock; speed from TOLVEX_CLOCK_SPEED (default 1).
class MonotonicTickClock : public TickClock {
 public:
  explicit MonotonicTickClock(double speed);
  int32_t TickCount() override;
  std::tm LocalTime() override;
  void WaitSeconds(int32_t seconds) override;
  double MillisPerTick() const override;
  int64_t MillisUntil(int32_t tick) override;

 private:
  double speed_;
};

// TOLVEX_CLOCK_SPEED's text: 1 when empty or not a sane number.
double ClockSpeedFromText(const std::string& text);

}  // namespace tvx
