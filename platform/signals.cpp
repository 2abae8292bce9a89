#include "platform/signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tvx {

namespace {

volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gTerminated = 0;
volatile sig_atomic_t gHungUp = 0;
volatile sig_atomic_t gStopSignals = 0;  // every SIGTERM and SIGHUP, not only the first
int gWakeRead = -1;
int gWakeWrite = -1;
bool gInstalled = false;
int gWakeupDepth = 0;
itimerval gSavedTimer{};

constexpr int kWakeupMs = 250;

void OnWakeup(int) {}

void OnSignal(int sig) {
  int savedErrno = errno;
  if (sig == SIGINT) gInterrupted = 1;
  if (sig == SIGTERM) gTerminated = 1;
  if (sig == SIGHUP) gHungUp = 1;
  if (sig == SIGTERM || sig == SIGHUP) gStopSignals = gStopSignals + 1;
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
  // One handler at a time, so that no count is lost to another signal's handler.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGINT);
  // Restarted calls keep lock waits and blocking writes unaffected; polls still wake.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Ctrl-Break is not restarted: it must get a node out of a lock wait that never ends.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  struct sigaction wakeup {};
  wakeup.sa_handler = OnWakeup;
  sigemptyset(&wakeup.sa_mask);
  sigaction(SIGALRM, &wakeup, nullptr);
  gInstalled = true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit fails the write (EFBIG) instead
}

SignalFlags PendingSignals() {
  // Only a signal the door handles writes to the pipe, and it sets its flag first.
  if (gWakeRead >= 0 && (gInterrupted != 0 || gTerminated != 0 || gHungUp != 0)) {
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

int64_t StopSignalCount() {
  return gStopSignals;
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

namespace {
std::function<bool()> gWaitWatcher;
void (*gStopHandler)() = nullptr;
}  // namespace

void SetWaitWatcher(std::function<bool()> watcher) {
  gWaitWatcher = std::move(watcher);
}

bool WaitMustEnd() {
  if (gWaitWatcher) return gWaitWatcher();
  return gInterrupted != 0 || gTerminated != 0 || gHungUp != 0;
}

void SetStopHandler(void (*handler)()) {
  gStopHandler = handler;
}

void EndAbandonedWait() {
  CheckBreak();
  if (gStopHandler != nullptr) gStopHandler();
}

WaitWakeups::WaitWakeups() {
  // Without the handler SIGALRM would end the process.
  if (!gInstalled) return;
  armed_ = true;
  if (gWakeupDepth++ > 0) return;
  itimerval every{};
  every.it_interval.tv_usec = kWakeupMs * 1000;
  every.it_value.tv_usec = kWakeupMs * 1000;
  setitimer(ITIMER_REAL, &every, &gSavedTimer);
}

WaitWakeups::~WaitWakeups() {
  if (!armed_ || --gWakeupDepth > 0) return;
  setitimer(ITIMER_REAL, &gSavedTimer, nullptr);
}

}  // namespace tvx
