// The caller's time limit, the inactivity limit and the minute warnings.
#pragma once
#include <cstdint>
#include <functional>

namespace tvx {

class TickClock;
class DoorIo;

constexpr int32_t kTicksPerMinute = 1080;
constexpr int32_t kInactivityTicks = 5400;
constexpr int32_t kStatusRefreshTicks = 540;

class TimeLimits {
 public:
  TimeLimits(TickClock& clock, DoorIo& io);

  void SetTimeLimit(int32_t minutes);
  int16_t MinutesLeft();
  bool TimeLimitReached();
  void ResetInactivity();
  bool InactivityReached();
  // Main loop's warning one minute before the inactivity limit.
  bool InactivityWarningDue(int32_t now) const;
  // Says it to the caller once, when due.
  void WarnOfInactivity(int32_t now);
  void CheckMinuteWarnings();
  // The first tick after now at which one of the checks above comes due (the status
  // refresh, the minute warnings, the time limit, the inactivity warning and limit);
  // now + most when none is nearer.
  int32_t NextCheckTick(int32_t now, int32_t most) const;

  // How the caller came is the door I/O's modes.
  bool SessionRunning = false;

  int32_t LogoffDeadline = 0;
  int32_t InactivityDeadline = 0;
  bool InactivityWarned = false;
  bool FiveMinuteWarned = false, TwoMinuteWarned = false, OneMinuteWarned = false;
  int32_t StatusRefreshDeadline = 0;

  // Redraws the status line (and moves StatusRefreshDeadline on).
  std::function<void()> DrawStatusLine;

 private:
  TickClock& clock_;
  DoorIo& io_;
};

}  // namespace tvx
