#include "platform/tick_clock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/monotonic_clock.h"

namespace tvx {

namespace {

constexpr long double kTicksPerSecond = 1193180.0L / 65536.0L;
// Far beyond any use, and small enough that no product below can overflow.
constexpr double kMaxSpeed = 1e6;

// The low 32 bits of a count of ticks, as the 32-bit count it stands for wraps. Counts
// stay far below 2^64 (kMaxSpeed for thousands of years), where the conversion is exact;
// done without the maths library, which the door then need not load at all.
uint32_t Wrapped(long double ticks) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks));
}

// The whole milliseconds to wait, rounded up (the values are far inside int64_t).
int64_t CeilMillis(long double ms) {
  const auto whole = static_cast<int64_t>(ms);
  return static_cast<long double>(whole) < ms ? whole + 1 : whole;
}

double SaneSpeed(double speed) {
  if (!std::isfinite(speed) || speed <= 0) return 1;
  return speed > kMaxSpeed ? kMaxSpeed : speed;
}

// One origin for the whole process, so that every clock agrees and counts start small.
int64_t OriginNanos() {
  static const int64_t origin = MonotonicNanos();
  return origin;
}

}  // namespace

MonotonicTickClock::MonotonicTickClock(double speed) : speed_(SaneSpeed(speed)) {
  OriginNanos();
}

int32_t MonotonicTickClock::TickCount() {
  long double seconds = static_cast<long double>(MonotonicNanos() - OriginNanos()) / 1e9L;
  const long double ticks = std::floor(seconds * speed_ * kTicksPerSecond) + 1;
  return static_cast<int32_t>(Wrapped(ticks));
}

int64_t TickClock::MillisUntil(int32_t tick) {
  const int32_t ticks =
      static_cast<int32_t>(static_cast<uint32_t>(tick) - static_cast<uint32_t>(TickCount()));
  if (ticks <= 0) return 0;
  return CeilMillis(ticks * MillisPerTick());
}

int64_t MonotonicTickClock::MillisUntil(int32_t tick) {
  // From the true time, not from the start of the current tick: a wait that ends
  // on it wakes on the tick, not up to one tick late.
  const int64_t nanos = MonotonicNanos() - OriginNanos();
  const long double rate = speed_ * kTicksPerSecond / 1e9L;
  const long double current = std::floor(nanos * rate) + 1;
  const int32_t ticks = static_cast<int32_t>(static_cast<uint32_t>(tick) - Wrapped(current));
  if (ticks <= 0) return 0;
  // Tick n begins when nanos * rate reaches n - 1.
  const long double beginsAt = (current - 1 + ticks) / rate;
  return CeilMillis((beginsAt - static_cast<long double>(nanos)) / 1e6L);
}

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

std::tm MonotonicTickClock::LocalTime() {
  return LocalTimeNow();
}

void MonotonicTickClock::WaitSeconds(int32_t seconds) {
  if (seconds <= 0) return;
  long double wanted = static_cast<long double>(seconds) * 1e9L / speed_;
  int64_t nanos = wanted > 1e17L ? static_cast<int64_t>(1e17L) : static_cast<int64_t>(wanted);
  const int64_t end = MonotonicNanos() + nanos;
  timespec until{};
  until.tv_sec = static_cast<time_t>(end / 1000000000);
  until.tv_nsec = static_cast<long>(end % 1000000000);
  // An absolute deadline, so a signal does not stretch or cut the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

double MonotonicTickClock::MillisPerTick() const {
  return 1000.0 * 65536.0 / 1193180.0 / speed_;
}

double ClockSpeedFromText(const std::string& given) {
  const char* text = given.c_str();
  if (*text == '\0') return 1;
  char* end = nullptr;
  double speed = std::strtod(text, &end);
  while (*end == ' ' || *end == '\t') ++end;
  if (end == text || *end != '\0') return 1;
  return SaneSpeed(speed);
}

}  // namespace tvx
