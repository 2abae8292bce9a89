/*
 * Reads the system's monotonic clock as one signed 64-bit nanosecond count; milliseconds drop the
 * fraction.
 */
#include "platform/monotonic_clock.h"

#include <ctime>

namespace tvx {

int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t MonotonicMs() {
  return MonotonicNanos() / 1000000;
}

}  // namespace tvx
