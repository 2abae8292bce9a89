#include "platform/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tvx {

namespace {

// Other nodes hold a shared lock for a moment when they look at the file; a start
// that meets one of those tries again for this long before it calls the number taken.
constexpr int kBusyTries = 50;
constexpr long kBusyPauseNs = 5L * 1000 * 1000;

int OpenRetrying(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// 0, or the errno of the refusal (EWOULDBLOCK: somebody holds it).
int TryLock(int fd, int op) {
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

void Pause() {
  timespec pause{0, kBusyPauseNs};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

NodeLock::~NodeLock() {
  Release();
}

LockOutcome NodeLock::Hold(const std::string& path) {
  return Take(path, true);
}

LockOutcome NodeLock::HoldShared(const std::string& path) {
  return Take(path, false);
}

LockOutcome NodeLock::Take(const std::string& path, bool exclusive) {
  Release();
  triedPath_ = path;
  lastErrno_ = 0;
  // Read-only is enough for flock, and lets a probe work where it may not write.
  int fd = OpenRetrying(path, exclusive ? O_RDWR | O_CREAT : O_RDONLY);
  if (fd < 0) {
    lastErrno_ = errno;
    return !exclusive && lastErrno_ == ENOENT ? LockOutcome::Missing : LockOutcome::Failed;
  }
  int err = 0;
  for (int tries = exclusive ? kBusyTries : 1; tries > 0; --tries) {
    err = TryLock(fd, exclusive ? LOCK_EX : LOCK_SH);
    if (err != EWOULDBLOCK || tries == 1) break;
    Pause();
  }
  if (err != 0) {
    ::close(fd);
    lastErrno_ = err;
    return err == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
  }
  fd_ = fd;
  return LockOutcome::Taken;
}

void NodeLock::Release() {
  // Closing the one descriptor of the open file lets go of its flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string NodeLock::FailureText() const {
  if (lastErrno_ == 0) return std::string();
  return triedPath_ + ": " + std::strerror(lastErrno_);
}

bool LockHeldElsewhere(const std::string& path, bool& fileExists) {
  NodeLock probe;
  LockOutcome outcome = probe.HoldShared(path);
  fileExists = outcome != LockOutcome::Missing;
  // A file that cannot be opened or locked for another reason is not called dead.
  return outcome == LockOutcome::HeldElsewhere || outcome == LockOutcome::Failed;
}

}  // namespace tvx
