#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tvx {

namespace {

volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gTerminated = 0;
volatile sig_atomic_t gHungUp = 0;
int gWakeRead = -1;
int gWakeWrite = -1;

void OnSignal(int sig) {
  int savedErrno = errno;
  if (sig == SIGINT) gInterrupted = 1;
  if (sig == SIGTERM) gTerminated = 1;
  if (sig == SIGHUP) gHungUp = 1;
  if (gWakeWrite >= 0) {
    char byte = 1;
    // A full pipe is already readable; nothing more to do then.
    ssize_t ignored = write(gWakeWrite, &byte, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

}  // namespace

void InstallSignalHandlers() {
  if (gWakeRead < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      gWakeRead = fds[0];
      gWakeWrite = fds[1];
    }
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep lock waits and blocking writes unaffected; polls still wake.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Ctrl-Break is not restarted: it must get a node out of a lock wait that never ends.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit fails the write (EFBIG) instead
}

SignalFlags PendingSignals() {
  if (gWakeRead >= 0) {
    // Drained so that a wait does not keep waking for a signal already seen.
    char sink[64];
    while (read(gWakeRead, sink, sizeof sink) > 0) {
    }
  }
  SignalFlags flags;
  flags.Interrupted = gInterrupted != 0;
  flags.Terminated = gTerminated != 0;
  flags.HungUp = gHungUp != 0;
  return flags;
}

int SignalWakeFd() {
  return gWakeRead;
}

namespace {
void (*gBreakHandler)() = nullptr;
}  // namespace

void SetBreakHandler(void (*handler)()) {
  gBreakHandler = handler;
}

void CheckBreak() {
  if (gInterrupted != 0 && gBreakHandler != nullptr) gBreakHandler();
}

}  // namespace tvx
