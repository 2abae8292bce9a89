#include "doorio/time_limits.h"

#include <algorithm>
#include <cstdint>

#include "doorio/door_io.h"
#include "platform/tick_clock.h"

namespace tvx {

TimeLimits::TimeLimits(TickClock& clock, DoorIo& io) : clock_(clock), io_(io) {
  StatusRefreshDeadline = TickAdd(clock_.TickCount(), kStatusRefreshTicks);
}

void TimeLimits::SetTimeLimit(int32_t minutes) {
  LogoffDeadline = TickAdd(clock_.TickCount(),
                           static_cast<int32_t>(static_cast<uint32_t>(minutes) * kTicksPerMinute));
}

int16_t TimeLimits::MinutesLeft() {
  if (io_.LocalMode) return 9999;
  int32_t left = static_cast<int32_t>(static_cast<uint32_t>(LogoffDeadline) -
                                      static_cast<uint32_t>(clock_.TickCount()));
  // A sysop's "unlimited" time is more minutes than 16 bits hold: held at the
  // largest, not wrapped into a negative count that would end the call.
  return static_cast<int16_t>(std::clamp<int32_t>(left / kTicksPerMinute, INT16_MIN, INT16_MAX));
}

bool TimeLimits::TimeLimitReached() {
  if (io_.LocalMode) return false;
  return TickReached(LogoffDeadline, clock_.TickCount());
}

void TimeLimits::ResetInactivity() {
  InactivityDeadline = TickAdd(clock_.TickCount(), kInactivityTicks);
  InactivityWarned = false;
}

bool TimeLimits::InactivityReached() {
  if (io_.LocalMode) return false;
  return TickPassed(InactivityDeadline, clock_.TickCount());
}

bool TimeLimits::InactivityWarningDue(int32_t now) const {
  return !InactivityWarned && !CommandLineLogon &&
         TickPassed(TickAdd(InactivityDeadline, -kTicksPerMinute), now);
}

void TimeLimits::CheckMinuteWarnings() {
  if (!DropFilesRead) return;
  if (SessionRunning && TickPassed(StatusRefreshDeadline, clock_.TickCount()) && DrawStatusLine)
    DrawStatusLine();
  struct Warning {
    bool& Warned;
    bool (*Due)(int16_t);
    uint16_t Colour;
    const char* Text;
  };
  Warning warnings[] = {
      {FiveMinuteWarned, [](int16_t m) { return m <= 5; }, 9, "** 5 Min Warning **"},
      {TwoMinuteWarned, [](int16_t m) { return m == 2; }, 12, "** 2 Min Warning **"},
      {OneMinuteWarned, [](int16_t m) { return m == 1; }, 140, "** 1 Min Warning **"},
  };
  for (Warning& w : warnings) {
    if (SessionRunning && !w.Warned && w.Due(MinutesLeft())) {
      io_.TextColour = w.Colour;
      io_.PrintLine(w.Text);
      io_.TextColour = 7;
      w.Warned = true;
    }
  }
}

}  // namespace tvx
