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
  if (io_.LocalMode()) return 9999;
  int32_t left = static_cast<int32_t>(static_cast<uint32_t>(LogoffDeadline) -
                                      static_cast<uint32_t>(clock_.TickCount()));
  // A sysop's "unlimited" time is more minutes than 16 bits hold: held at the
  // largest, not wrapped into a negative count that would end the call.
  return static_cast<int16_t>(std::clamp<int32_t>(left / kTicksPerMinute, INT16_MIN, INT16_MAX));
}

bool TimeLimits::TimeLimitReached() {
  if (io_.LocalMode()) return false;
  return TickReached(LogoffDeadline, clock_.TickCount());
}

void TimeLimits::ResetInactivity() {
  InactivityDeadline = TickAdd(clock_.TickCount(), kInactivityTicks);
  InactivityWarned = false;
}

bool TimeLimits::InactivityReached() {
  if (io_.LocalMode()) return false;
  return TickPassed(InactivityDeadline, clock_.TickCount());
}

bool TimeLimits::InactivityWarningDue(int32_t now) const {
  return !InactivityWarned && !io_.Modes().CommandLineLogon &&
         TickPassed(TickAdd(InactivityDeadline, -kTicksPerMinute), now);
}

void TimeLimits::WarnOfInactivity(int32_t now) {
  if (!InactivityWarningDue(now)) return;
  io_.PrintLine("You are about to be exited for inactivity");
  InactivityWarned = true;
}

int32_t TimeLimits::NextCheckTick(int32_t now, int32_t most) const {
  int32_t ahead = most;
  // Only what lies ahead counts: a check due already and not done waits for whatever
  // allows it (a key, the end of the typing), never for a tick.
  auto consider = [&](int32_t tick) {
    const int32_t n = TicksUntil(tick, now);
    if (n > 0 && n < ahead) ahead = n;
  };
  const bool timed = !io_.LocalMode();
  if (timed && SessionRunning) consider(LogoffDeadline);
  if (timed) consider(TickAdd(InactivityDeadline, 1));  // TickPassed: the tick after
  if (!InactivityWarned && !io_.Modes().CommandLineLogon)
    consider(TickAdd(InactivityDeadline, 1 - kTicksPerMinute));
  if (io_.Modes().DropFilesRead && SessionRunning) {
    if (DrawStatusLine) consider(TickAdd(StatusRefreshDeadline, 1));
    // Minutes left are whole minutes, rounded down: "5" begins 6 minutes less a tick
    // before the limit.
    if (timed && !FiveMinuteWarned) consider(TickAdd(LogoffDeadline, 1 - 6 * kTicksPerMinute));
    if (timed && !TwoMinuteWarned) consider(TickAdd(LogoffDeadline, 1 - 3 * kTicksPerMinute));
    if (timed && !OneMinuteWarned) consider(TickAdd(LogoffDeadline, 1 - 2 * kTicksPerMinute));
  }
  return TickAdd(now, ahead);
}

void TimeLimits::CheckMinuteWarnings() {
  if (!io_.Modes().DropFilesRead) return;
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
