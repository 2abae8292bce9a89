#include "platform/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/shared_file.h"

namespace tvx {

namespace {

// Other nodes hold a shared lock for a moment when they look at the file; a start
// that meets one of those tries again for this long before it calls the number taken.
constexpr int kBusyTries = 50;
constexpr long kBusyPauseNs = 5L * 1000 * 1000;
// A path that changes under every look (removed, laid, replaced) is given up after this.
constexpr int kRounds = 20;
// A mark is a line or two; more in the file is not ours.
constexpr size_t kMarkMax = 256;

const char kNotRegular[] = "not a regular file";

// Never through a link, never waiting for a FIFO's other end, never a controlling terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int OpenRetrying(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | kOpenFlags, 0666);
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
  return Take(path, true, kBusyTries);
}

LockOutcome NodeLock::HoldShared(const std::string& path) {
  return Take(path, false, 1);
}

LockOutcome NodeLock::Take(const std::string& path, bool exclusive, int busyTries) {
  Release();
  triedPath_ = path;
  lastErrno_ = 0;
  lastReason_ = nullptr;
  for (int round = 0; round < kRounds; ++round) {
    // Looked at before any open: opening a device or a FIFO may itself do something.
    struct stat named;
    const bool there = ::lstat(path.c_str(), &named) == 0;
    if (!there && errno != ENOENT) {
      lastErrno_ = errno;
      return LockOutcome::Failed;
    }
    if (there && !S_ISREG(named.st_mode)) {
      if (!exclusive) {
        lastErrno_ = ENOENT;
        lastReason_ = kNotRegular;
        return LockOutcome::Missing;
      }
      std::string failure;
      if (RemoveNonRegular(path, &failure) != kDosOk) {
        lastErrno_ = errno != 0 ? errno : EACCES;
        lastReason_ = kNotRegular;
        return LockOutcome::Failed;
      }
      continue;
    }
    if (!there && !exclusive) {
      lastErrno_ = ENOENT;
      return LockOutcome::Missing;
    }
    // Read-only is enough for flock, and lets a probe work where it may not write.
    // A new file is made only where nothing is, so never through a link.
    int fd = OpenRetrying(path, !there ? O_RDWR | O_CREAT | O_EXCL : exclusive ? O_RDWR : O_RDONLY);
    if (fd < 0) {
      const int err = errno;
      // Changed since the look: made meanwhile, removed meanwhile, or not a file.
      if (err == EEXIST || (err == ENOENT && there) || err == ELOOP || err == ENXIO) continue;
      lastErrno_ = err;
      if (!exclusive && err == ENOENT) return LockOutcome::Missing;
      return LockOutcome::Failed;
    }
    struct stat held;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      continue;
    }
    int err = 0;
    for (int tries = busyTries; tries > 0; --tries) {
      err = TryLock(fd, exclusive ? LOCK_EX : LOCK_SH);
      if (err != EWOULDBLOCK || tries == 1) break;
      Pause();
    }
    if (err != 0) {
      ::close(fd);
      lastErrno_ = err;
      return err == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
    }
    // Removed or replaced while it was taken: the lock would keep nobody out.
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      ::close(fd);
      continue;
    }
    // What a dead run marked is not this run's.
    if (exclusive && held.st_size > 0 && ::ftruncate(fd, 0) != 0) {
      lastErrno_ = errno;
      ::close(fd);
      return LockOutcome::Failed;
    }
    fd_ = fd;
    dev_ = held.st_dev;
    ino_ = held.st_ino;
    heldPath_ = path;
    mark_.clear();
    return LockOutcome::Taken;
  }
  lastErrno_ = EAGAIN;
  return LockOutcome::Failed;
}

bool NodeLock::Keep() {
  if (fd_ < 0) return false;
  struct stat named;
  if (::lstat(heldPath_.c_str(), &named) == 0 && named.st_dev == dev_ && named.st_ino == ino_)
    return true;
  // The old descriptor keeps its lock until the new one is taken, and stays when the
  // path cannot be had (a second start got in meanwhile: it holds the number now).
  // One look only: a file held for a moment is tried again at the next reload.
  NodeLock fresh;
  if (fresh.Take(heldPath_, true, 1) != LockOutcome::Taken) {
    lastErrno_ = fresh.lastErrno_;
    lastReason_ = fresh.lastReason_;
    triedPath_ = fresh.triedPath_;
    return false;
  }
  ::close(fd_);
  fd_ = fresh.fd_;
  dev_ = fresh.dev_;
  ino_ = fresh.ino_;
  fresh.fd_ = -1;
  if (!mark_.empty()) Mark(std::string(mark_));
  return true;
}

bool NodeLock::Mark(const std::string& text) {
  if (fd_ < 0) return false;
  mark_ = text.substr(0, kMarkMax);
  if (::ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  while (done < mark_.size()) {
    const ssize_t n =
        ::pwrite(fd_, mark_.data() + done, mark_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string NodeLock::ReadMark() const {
  if (fd_ < 0) return std::string();
  char buf[kMarkMax];
  for (;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, 0);
    if (n >= 0) return std::string(buf, static_cast<size_t>(n));
    if (errno != EINTR) return std::string();
  }
}

void NodeLock::Release() {
  // Closing the one descriptor of the open file lets go of its flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string NodeLock::FailureText() const {
  if (lastErrno_ == 0) return std::string();
  return triedPath_ + ": " + (lastReason_ != nullptr ? lastReason_ : std::strerror(lastErrno_));
}

bool LockHeldElsewhere(const std::string& path, bool& fileExists) {
  NodeLock probe;
  LockOutcome outcome = probe.HoldShared(path);
  fileExists = outcome != LockOutcome::Missing;
  // A file that cannot be opened or locked for another reason is not called dead.
  return outcome == LockOutcome::HeldElsewhere || outcome == LockOutcome::Failed;
}

}  // namespace tvx
