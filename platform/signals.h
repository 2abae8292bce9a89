// Signals become flags the main loop reads: Ctrl-Break, stop, hang-up.
#pragma once
#include <cstdint>
#include <functional>

namespace tvx {

struct SignalFlags {
  bool Interrupted = false;  // SIGINT: Ctrl-Break
  bool Terminated = false;   // SIGTERM: leave as the sysop's exit key does
  bool HungUp = false;       // SIGHUP: a terminal went away (the caller's, or the sysop's)
};

// Installs the handlers; SIGPIPE is ignored.
void InstallSignalHandlers();
// Reads (and keeps) what has arrived so far.
SignalFlags PendingSignals();
// How many stop and hang-up signals have come: a second one is not lost in the flag.
int64_t StopSignalCount();
// Descriptor that becomes readable when a signal arrives, to wake a wait.
int SignalWakeFd();
// What a blocking wait does when Ctrl-Break arrives in the middle of it; the
// handler ends the program (it does not return).
void SetBreakHandler(void (*handler)());
// Runs the break handler when Ctrl-Break is pending.
void CheckBreak();

// Decides whether a blocking wait gives up for the signals that have come (and may look
// at a terminal nobody reads meanwhile). Without one, any of the three ends a wait.
void SetWaitWatcher(std::function<bool()> watcher);
bool WaitMustEnd();
// What a wait given up for a stop (not Ctrl-Break) does; the handler ends the
// session (it does not return).
void SetStopHandler(void (*handler)());
// Runs the break handler for a pending Ctrl-Break, else the stop handler.
void EndAbandonedWait();

// While one lives, a blocking call is woken a few times a second (SIGALRM, never
// restarted), so that a wait looks at WaitMustEnd even after a signal whose call the
// system restarted, or one that came just before the call began.
class WaitWakeups {
 public:
  WaitWakeups();
  ~WaitWakeups();
  WaitWakeups(const WaitWakeups&) = delete;
  WaitWakeups& operator=(const WaitWakeups&) = delete;

 private:
  bool armed_ = false;
};

}  // namespace tvx
