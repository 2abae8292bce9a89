// The time a stop leaves the ending's waits: one grace for all of them, so that a file
// held for a moment is still had and one held for good costs the ending a second at most.
#pragma once
#include <cstdint>

namespace tvx {

class StopGrace {
 public:
  static constexpr int64_t kGraceMs = 1000;

  // Asked by a wait that the stop would end, at `nowMs`, with `stopSignals` stop or
  // hang-up signals come so far: true once the grace is over. The first ask starts it;
  // a signal after the one that brought the stop (if one did) ends it at once.
  bool Over(int64_t nowMs, int64_t stopSignals);
  // What is left of it: the whole grace before it started, nothing once it is over.
  int64_t LeftMs(int64_t nowMs) const;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
  bool cut_ = false;
  int64_t startMs_ = 0;
  int64_t signalsAtStart_ = 0;
};

// The process's grace, for waits given up for a stop (WaitMustEnd): over at once on
// Ctrl-Break.
bool StopGraceOver();
int64_t StopGraceLeftMs();
// Whether a wait has seen the stop, so that the ending spends nothing but the grace.
bool StopGraceStarted();

}  // namespace tvx
