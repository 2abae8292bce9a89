// Signals become flags the main loop reads: Ctrl-Break, stop, hang-up.
#pragma once

namespace tvx {

struct SignalFlags {
  bool Interrupted = false;  // SIGINT: Ctrl-Break
  bool Terminated = false;   // SIGTERM: leave as the sysop's exit key does
  bool HungUp = false;       // SIGHUP: lost carrier
};

// Installs the handlers; SIGPIPE is ignored.
void InstallSignalHandlers();
// Reads (and keeps) what has arrived so far.
SignalFlags PendingSignals();
// Descriptor that becomes readable when a signal arrives, to wake a wait.
int SignalWakeFd();
// What a blocking wait does when Ctrl-Break arrives in the middle of it; the
// handler ends the program (it does not return).
void SetBreakHandler(void (*handler)());
// Runs the break handler when Ctrl-Break is pending.
void CheckBreak();

}  // namespace tvx
