#include "platform/stop_grace.h"

#include <algorithm>

#include "platform/monotonic_clock.h"
#include "platform/signals.h"

namespace tvx {

bool StopGrace::Over(int64_t nowMs, int64_t stopSignals) {
  if (!started_) {
    started_ = true;
    startMs_ = nowMs;
    signalsAtStart_ = stopSignals;
  }
  // A lost carrier brings no signal of its own, though a hang-up signal may follow it.
  if (stopSignals > std::max<int64_t>(signalsAtStart_, 1)) cut_ = true;
  return LeftMs(nowMs) == 0;
}

int64_t StopGrace::LeftMs(int64_t nowMs) const {
  if (!started_) return kGraceMs;
  if (cut_) return 0;
  return std::clamp<int64_t>(startMs_ + kGraceMs - nowMs, 0, kGraceMs);
}

namespace {
StopGrace gGrace;
}  // namespace

bool StopGraceOver() {
  const bool over = gGrace.Over(MonotonicMs(), StopSignalCount());
  return over || PendingSignals().Interrupted;
}

int64_t StopGraceLeftMs() {
  return PendingSignals().Interrupted ? 0 : gGrace.LeftMs(MonotonicMs());
}

bool StopGraceStarted() {
  return gGrace.Started();
}

}  // namespace tvx
