#include "platform/shared_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/effective_user.h"
#include "platform/signals.h"
#include "platform/stop_grace.h"

namespace tvx {

namespace {

// Not open flags: ask OpenWith to empty the file once the lock is held, and to
// refuse a link in the last component.
constexpr int kTruncateAfterLock = 1 << 30;
constexpr int kDoorsOwn = 1 << 29;
constexpr int kNameHeldHere = 1 << 28;

const char kNotRegular[] = "not a regular file";
const char kSymbolicLink[] = "is a symbolic link";
const char kDanglingLink[] = "is a symbolic link to nothing";
const char kForeignLink[] = "is a symbolic link of another user";
const char kHardLink[] = "has more than one link";

// A path that changes under every look (made and removed by others) is given up after this.
constexpr int kCreateRounds = 100;

int OwnerFlag(FileOwner owner) {
  switch (owner) {
    case FileOwner::Board: return 0;
    case FileOwner::Door: return kDoorsOwn;
    case FileOwner::ThisNode: return kDoorsOwn | kNameHeldHere;
  }
  return 0;
}

// Why an open of path failed, when the system's text would hide it (a FIFO with no
// reader answers ENXIO, a refused link ELOOP).
const char* OpenRefusal(const std::string& path, int err, bool noLinks) {
  if (err != ENXIO && err != ELOOP && err != ENODEV && err != EWOULDBLOCK) return nullptr;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return nullptr;
  if (S_ISLNK(st.st_mode)) return noLinks ? kSymbolicLink : nullptr;
  return S_ISREG(st.st_mode) ? nullptr : kNotRegular;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link the sysop made may stand for a file of the BBS: one of this user, of root or of
// the directory's owner, or one to a file of whoever made it. A link another user made to
// somebody else's file would have the door write where that user may not.
bool LinkTrusted(const std::string& path, const struct stat& target) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  struct stat dir;
  const bool dirKnown = ::stat(ParentOf(path).c_str(), &dir) == 0;
  return link.st_uid == EffectiveUser() || link.st_uid == 0 || link.st_uid == target.st_uid ||
         (dirKnown && link.st_uid == dir.st_uid);
}

int DosErrorFor(int err, const std::string& path) {
  switch (err) {
    case ENOENT: return IsDirectory(ParentOf(path)) ? kDosFileNotFound : kDosPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    default: return kDosAccessDenied;
  }
}

int OpenFlags(FileAccess access) {
  switch (access) {
    case FileAccess::Read: return O_RDONLY;
    case FileAccess::Write: return O_WRONLY;
    case FileAccess::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

int LockOp(FileShare share) {
  return share == FileShare::DenyAll ? LOCK_EX : share == FileShare::DenyWrite ? LOCK_SH : 0;
}

enum class LockTry { Taken, Busy, Failed };

LockTry TryLock(int fd, FileShare share) {
  const int op = LockOp(share);
  if (op == 0) return LockTry::Taken;
  int rc;
  do rc = ::flock(fd, op | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockTry::Taken;
  return errno == EWOULDBLOCK ? LockTry::Busy : LockTry::Failed;
}

// Blocks until the lock is granted. Ctrl-Break gives up at once, a stop (or a hang-up
// that ends the session) once the stop's grace, shared by the whole ending, is over:
// the ending's own steps still get a file another node holds for a moment, never one
// held for good. Either way EINTR.
bool WaitForLock(int fd, FileShare share) {
  const int op = LockOp(share);
  WaitWakeups wakeups;
  for (;;) {
    if (WaitMustEnd() && StopGraceOver()) {
      errno = EINTR;
      return false;
    }
    if (::flock(fd, op) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// `held` is the open file's own status, taken at the open: a descriptor's file never
// changes. `named` is then the file at the path now, its size as of the lock.
bool SameFile(const struct stat& held, const std::string& path, struct stat& named) {
  if (::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void CloseFd(int fd) {
  // A close interrupted by a signal has still released the descriptor on Linux.
  ::close(fd);
}

}  // namespace

SharedFile::~SharedFile() {
  Close();
}

int SharedFile::OpenWith(const std::string& path, FileAccess access, FileShare share,
                         int extraFlags) {
  Close();
  triedPath_ = path;
  const bool truncate = (extraFlags & kTruncateAfterLock) != 0;
  const bool noLinks = (extraFlags & kDoorsOwn) != 0;
  const bool nameHeldHere = (extraFlags & kNameHeldHere) != 0;
  // Non-blocking, so that a FIFO in the file's place cannot hold the open.
  const int flags = OpenFlags(access) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                    (noLinks ? O_NOFOLLOW : 0) |
                    (extraFlags & ~(kTruncateAfterLock | kDoorsOwn | kNameHeldHere));
  const bool mayCreate = (flags & O_CREAT) != 0;
  const int plainFlags = flags & ~O_CREAT;
  for (int round = 0;; ++round) {
    // A plain open first: most files are there already, and it leaves the other nodes of
    // the directory unhindered. A file is made only where nothing is (O_EXCL), so never
    // through a link, wherever it points.
    int fd = ::open(path.c_str(), plainFlags);
    if (fd < 0 && errno == ENOENT && mayCreate) {
      fd = ::open(path.c_str(), plainFlags | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) {
        struct stat target;
        if (IsLink(path) && ::stat(path.c_str(), &target) != 0)
          return Failed(ENOENT, kDanglingLink);
        if (round < kCreateRounds) continue;  // another node made it meanwhile
        errno = EEXIST;
      }
    }
    if (fd < 0) {
      int err = errno;
      if (err == EINTR) continue;
      return Failed(err, OpenRefusal(path, err, noLinks));
    }
    // A lock free at once is taken before the look, so that the look also tells the size
    // as of the lock. Checked before any wait for it, read, write or truncate.
    const LockTry tried = TryLock(fd, share);
    if (tried == LockTry::Failed) {
      int err = errno;
      CloseFd(fd);
      return Failed(err);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const bool directory = S_ISDIR(st.st_mode);
      CloseFd(fd);
      // Said as the system says it to an open that may create or write.
      if (directory && (mayCreate || access != FileAccess::Read)) return Failed(EISDIR);
      return Failed(EACCES, kNotRegular);
    }
    // A second name would have senders append to, and the owner empty, a file that lives
    // on elsewhere.
    if (noLinks && st.st_nlink > 1) {
      CloseFd(fd);
      return Failed(EACCES, kHardLink);
    }
    // Reading a board's file through such a link writes nothing where that user may not.
    if (!noLinks && access != FileAccess::Read && !LinkTrusted(path, st)) {
      CloseFd(fd);
      return Failed(EACCES, kForeignLink);
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    if (tried == LockTry::Busy && !WaitForLock(fd, share)) {
      int err = errno;
      CloseFd(fd);
      if (err != EINTR) return Failed(err);
      EndAbandonedWait();
      return Failed(err, "wait given up");
    }
    int64_t lockedSize = static_cast<int64_t>(st.st_size);
    if (!nameHeldHere) {
      // Deleted or replaced while we waited: the holder's successor is the real file.
      struct stat named;
      if (!SameFile(st, path, named)) {
        CloseFd(fd);
        continue;
      }
      lockedSize = static_cast<int64_t>(named.st_size);
    } else if (tried == LockTry::Busy) {
      // Nobody else moves this name; only the size can have changed during the wait.
      if (::fstat(fd, &st) != 0) {
        int err = errno;
        CloseFd(fd);
        return Failed(err);
      }
      lockedSize = static_cast<int64_t>(st.st_size);
    }
    knownSize_ = share == FileShare::Compat ? -1 : lockedSize;
    if (truncate) {
      int rc;
      do rc = ::ftruncate(fd, 0);
      while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        int err = errno;
        CloseFd(fd);
        return Failed(err);
      }
      knownSize_ = 0;
    }
    fd_ = fd;
    ownerUid_ = st.st_uid;
    path_ = path;
    return kDosOk;
  }
}

int SharedFile::Open(const std::string& path, FileAccess access, FileShare share, FileOwner owner) {
  return OpenWith(path, access, share, OwnerFlag(owner));
}

int SharedFile::Create(const std::string& path, FileAccess access, FileShare share,
                       FileOwner owner) {
  // O_TRUNC at open time would empty a file another node is still writing.
  return OpenWith(path, access, share, O_CREAT | kTruncateAfterLock | OwnerFlag(owner));
}

int SharedFile::OpenOrCreate(const std::string& path, FileAccess access, FileShare share,
                             FileOwner owner) {
  return OpenWith(path, access, share, O_CREAT | OwnerFlag(owner));
}

int64_t SharedFile::Size() const {
  if (fd_ < 0) return -1;
  // The size seen at the open holds until this side writes: others write only under
  // the lock this side holds. A file opened without a lock is looked at afresh.
  if (knownSize_ >= 0) return knownSize_;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

size_t SharedFile::ReadSomeAt(int64_t offset, void* data, size_t n) const {
  if (fd_ < 0 || offset < 0) return 0;
  auto* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t got =
        ::pread(fd_, out + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Failed(errno);
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool SharedFile::ReadAt(int64_t offset, void* data, size_t n) const {
  if (ReadSomeAt(offset, data, n) == n) return true;
  if (n > 0) std::memset(data, 0, n);
  return false;
}

bool SharedFile::WriteAt(int64_t offset, const void* data, size_t n) {
  if (fd_ < 0 || offset < 0) return false;
  knownSize_ = -1;
  const auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t put =
        ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      Failed(errno);
      return false;
    }
    if (put == 0) {
      Failed(ENOSPC);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool SharedFile::Append(const void* data, size_t n) {
  int64_t size = Size();
  if (size < 0) return false;
  return WriteAt(size, data, n);
}

bool SharedFile::Truncate(int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  knownSize_ = -1;
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) {
      Failed(errno);
      return false;
    }
  }
}

bool SharedFile::TruncateUnwritten(int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  knownSize_ = -1;
  const std::string own = "/proc/self/fd/" + std::to_string(fd_);
  for (;;) {
    if (::truncate(own.c_str(), static_cast<off_t>(size)) == 0) return true;
    if (errno == EINTR) continue;
    // Without /proc: a second descriptor for writing, on the same file.
    if (errno != ENOENT) break;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) break;
    struct stat held, named;
    bool done = ::fstat(fd_, &held) == 0 && ::fstat(fd, &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    if (done) {
      int rc;
      do rc = ::ftruncate(fd, static_cast<off_t>(size));
      while (rc != 0 && errno == EINTR);
      done = rc == 0;
    }
    const int err = errno;
    CloseFd(fd);
    if (done) return true;
    errno = err;
    break;
  }
  Failed(errno);
  return false;
}

bool SharedFile::ForeignLinkRefused() const {
  return lastReason_ == kForeignLink;
}

bool SharedFile::PermissionRefused() const {
  return lastErrno_ == EACCES && lastReason_.empty();
}

// As the open found it: only its owner or root could give it away since.
bool SharedFile::OthersOwn() const {
  return fd_ >= 0 && ownerUid_ != EffectiveUser();
}

bool SharedFile::ReadAll(std::string& out) const {
  out.clear();
  if (fd_ < 0) return false;
  char buffer[4096];
  int64_t offset = 0;
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      Failed(errno);
      return false;
    }
    if (got == 0) return true;
    out.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
}

bool SharedFile::UnlinkWhileHeld() {
  if (fd_ < 0) return false;
  if (::unlink(path_.c_str()) == 0) return true;
  Failed(errno);
  return false;
}

bool SharedFile::RenameWhileHeld(const std::string& newPath) {
  if (fd_ < 0) return false;
  if (::rename(path_.c_str(), newPath.c_str()) == 0) {
    path_ = newPath;
    triedPath_ = newPath;
    return true;
  }
  Failed(errno);
  return false;
}

void SharedFile::Close() {
  if (fd_ >= 0) CloseFd(fd_);
  fd_ = -1;
  knownSize_ = -1;
  path_.clear();
}

int SharedFile::Failed(int err, const char* reason) const {
  lastErrno_ = err;
  lastReason_ = reason != nullptr ? reason : "";
  return reason != nullptr ? kDosAccessDenied : DosErrorFor(err, triedPath_);
}

std::string SharedFile::FailureText() const {
  if (lastErrno_ == 0) return std::string();
  return triedPath_ + ": " + (lastReason_.empty() ? SystemErrorText(lastErrno_) : lastReason_);
}

std::string SystemErrorText(int err) {
  return std::strerror(err);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string DirectoryWriteFault(const std::string& dir) {
  const std::string name = dir.empty() ? std::string(".") : dir;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    const int err = errno;
    return name + ": " + SystemErrorText(err);
  }
  if (!S_ISDIR(st.st_mode)) return name + ": not a directory";
  if (::access(name.c_str(), W_OK | X_OK) != 0) {
    const int err = errno;
    return name + ": " + SystemErrorText(err);
  }
  return std::string();
}

std::string AppendFault(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err != ENOENT) return path + ": " + SystemErrorText(err);
    const size_t slash = path.rfind('/');
    return DirectoryWriteFault(slash == std::string::npos ? std::string()
                                                          : path.substr(0, slash + 1));
  }
  if (S_ISDIR(st.st_mode)) return path + ": a directory";
  if (::access(path.c_str(), W_OK) != 0) {
    const int err = errno;
    return path + ": " + SystemErrorText(err);
  }
  return std::string();
}

int FilePermissions(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

NameHolds LookAtName(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return NameHolds::Nothing;
  const bool own = st.st_uid == EffectiveUser() && st.st_nlink == 1;
  return S_ISREG(st.st_mode) && st.st_size == 0 && own ? NameHolds::EmptyFile
                                                       : NameHolds::Something;
}

int DeleteFile(const std::string& path, std::string* failure) {
  if (::unlink(path.c_str()) == 0) return kDosOk;
  int err = errno;
  if (failure != nullptr) *failure = path + ": " + SystemErrorText(err);
  return DosErrorFor(err, path);
}

int RemoveNonRegular(const std::string& path, std::string* failure, bool* removed) {
  if (removed != nullptr) *removed = false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink == 1)) return kDosOk;
  if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 ||
      errno == ENOENT) {
    if (removed != nullptr) *removed = true;
    return kDosOk;
  }
  const int err = errno;
  if (failure != nullptr) *failure = path + ": " + SystemErrorText(err);
  errno = err;
  return DosErrorFor(err, path);
}

int OpenOrCreateFd(const std::string& path, int flags, std::string* failure) {
  auto refused = [&](int err, const char* reason) {
    if (failure != nullptr) *failure = path + ": " + (reason ? reason : SystemErrorText(err));
    errno = err;
    return -1;
  };
  // Emptied only once it is known not to be another user's link: O_TRUNC at the open
  // would empty the target before the refusal.
  const bool truncate = (flags & O_TRUNC) != 0;
  flags = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC | O_NOCTTY;
  for (int round = 0; round < kCreateRounds; ++round) {
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) {
        struct stat target;
        if (IsLink(path) && ::stat(path.c_str(), &target) != 0)
          return refused(ENOENT, kDanglingLink);
        continue;
      }
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      return refused(errno, nullptr);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && !LinkTrusted(path, st)) {
      CloseFd(fd);
      return refused(EACCES, kForeignLink);
    }
    // As O_TRUNC does: a FIFO or a terminal is left as it is.
    if (truncate && S_ISREG(st.st_mode)) {
      int rc;
      do rc = ::ftruncate(fd, 0);
      while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        const int err = errno;
        CloseFd(fd);
        return refused(err, nullptr);
      }
    }
    return fd;
  }
  return refused(EEXIST, nullptr);
}

std::string FindBbsFile(const std::string& path) {
  if (path.empty() || FileExists(path)) return path;
  size_t slash = path.find_last_of('/');
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
  if (dir == nullptr) return path;
  // Several spellings may exist; the lowest in byte order wins, so every node picks the same.
  std::string best;
  while (struct dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  ::closedir(dir);
  return best.empty() ? path : prefix + best;
}

std::string FindBbsFile(const std::string& path, BbsFileSearch& last) {
  if (path.empty() || FileExists(path)) return path;
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // Only a directory whose last change is older than a clock step is known unchanged by
  // its stamp (any later change stamps it anew).
  BbsFileSearch look;
  look.Path = path;
  look.SettledNs = last.SettledNs;
  look.Directory = StampOf(dir, StampLink::Followed, last.SettledNs);
  if (!look.Directory.There) {
    last.Directory = FileStamp();
    return FindBbsFile(path);
  }
  if (last.Directory.Settled && last.Path == path && last.Directory.SameFileAs(look.Directory))
    return last.Found;
  look.Found = FindBbsFile(path);
  last = look;
  return last.Found;
}

std::string AbsoluteDirectory(const std::string& dir) {
  char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  std::string out = real != nullptr ? std::string(real) : dir;
  std::free(real);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string DosPath(const std::string& text) {
  std::string result = text;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool ShareLoaded() {
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  FILE* temp = nullptr;
  if (fd < 0) {
    temp = std::tmpfile();
    if (temp == nullptr) return false;
    fd = ::fileno(temp);
  }
  // Nobody else can see this file, so the lock cannot be busy: never waits.
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  bool works = rc == 0 && ::flock(fd, LOCK_UN) == 0;
  if (temp != nullptr)
    std::fclose(temp);
  else
    CloseFd(fd);
  return works;
}

}  // namespace tvx
