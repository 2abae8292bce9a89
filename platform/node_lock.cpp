#include "platform/node_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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
  made_ = false;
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
    fd_ = fd;
    dev_ = held.st_dev;
    ino_ = held.st_ino;
    heldPath_ = path;
    made_ = !there;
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
  if (!note_.empty()) Note(note_);
  return true;
}

void NodeLock::Release() {
  // Closing the one descriptor of the open file lets go of its flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void NodeLock::RemoveAndRelease() {
  struct stat named;
  // Only the file this hold is on: one laid by somebody else meanwhile is theirs.
  if (fd_ >= 0 && ::lstat(heldPath_.c_str(), &named) == 0 && named.st_dev == dev_ &&
      named.st_ino == ino_)
    ::unlink(heldPath_.c_str());
  Release();
}

void NodeLock::Note(const std::vector<uint8_t>& bytes) {
  note_ = bytes;
  if (fd_ < 0) return;
  // Best effort: a note that cannot be written leaves the node counted as today.
  ssize_t wrote;
  do {
    wrote = ::pwrite(fd_, note_.data(), note_.size(), 0);
  } while (wrote < 0 && errno == EINTR);
  if (wrote == static_cast<ssize_t>(note_.size()))
    while (::ftruncate(fd_, static_cast<off_t>(note_.size())) != 0 && errno == EINTR) {
    }
}

std::vector<uint8_t> NodeLock::ReadNote() const {
  std::vector<uint8_t> bytes;
  if (fd_ < 0) return bytes;
  constexpr size_t kMost = 4096;
  bytes.resize(kMost);
  size_t got = 0;
  while (got < kMost) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, kMost - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string NodeLock::FailureText() const {
  if (lastErrno_ == 0) return std::string();
  return triedPath_ + ": " + (lastReason_ != nullptr ? lastReason_ : std::strerror(lastErrno_));
}

FileStamp LookAtRunFile(const std::string& path) {
  return StampOf(path, StampLink::Looked);
}

bool LockHeldElsewhere(const std::string& path, bool& fileExists) {
  NodeLock probe;
  LockOutcome outcome = probe.HoldShared(path);
  fileExists = outcome != LockOutcome::Missing;
  // A file that cannot be opened or locked for another reason is not called dead.
  return outcome == LockOutcome::HeldElsewhere || outcome == LockOutcome::Failed;
}

bool RemovedFileStillHeld(const std::string& path) {
  // The kernel names a removed file that is still open "<path> (deleted)", by its
  // directory's real path.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  char real[PATH_MAX];
  if (::realpath(dir.c_str(), real) == nullptr) return false;
  const std::string wanted = std::string(real) + "/" +
                             (slash == std::string::npos ? path : path.substr(slash + 1)) +
                             " (deleted)";
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  bool held = false;
  while (!held) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
    const std::string fds = std::string("/proc/") + process->d_name + "/fd/";
    DIR* open = ::opendir(fds.c_str());
    if (open == nullptr) continue;  // gone, or not ours to see
    while (const dirent* fd = ::readdir(open)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink((fds + fd->d_name).c_str(), target, sizeof target);
      if (n > 0 && wanted.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
        held = true;
        break;
      }
    }
    ::closedir(open);
  }
  ::closedir(processes);
  return held;
}

}  // namespace tvx
