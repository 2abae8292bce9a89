#include "platform/file_watch.h"

#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tvx {

namespace {

// A directory tells only of names that appear in it: a write to any file there must
// not wake everybody who watches the directory.
constexpr uint32_t kDirectoryEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// A file itself tells of its writes, to its owner alone.
constexpr uint32_t kFileEvents = IN_MODIFY;
// A kept file tells of a writer done with it (so the lock is free when the owner comes)
// and of its going. The owner's own emptying is no write-and-close, so it wakes nobody.
constexpr uint32_t kKeptWritten = IN_CLOSE_WRITE;
constexpr uint32_t kKeptGone = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED;
constexpr uint32_t kKeptEvents = kKeptWritten | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
  const size_t slash = path.rfind('/');
  directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool FileSystemGivesWord(int64_t type) {
  // Network and user-space file systems: other machines' writes never reach a watch here.
  static constexpr uint32_t kSilent[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE (sshfs and the like)
      0x73757245,  // Coda
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
      0x01021997,  // 9P
      0x564C,      // NCP
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
      0x13661366,  // OrangeFS
      0x786F4256,  // VirtualBox shared folders
  };
  const uint32_t t = static_cast<uint32_t>(type);
  for (uint32_t silent : kSilent)
    if (t == silent) return false;
  return true;
}

FileWatch::FileWatch(WordProbe probe)
    : probe_(std::move(probe)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileWatch::GivesWord(const std::string& directory) const {
  if (probe_) return probe_(directory);
  struct statfs fs;
  return ::statfs(directory.c_str(), &fs) == 0 && FileSystemGivesWord(fs.f_type);
}

int FileWatch::Add(const std::string& path) {
  if (fd_ < 0 || entries_.size() >= static_cast<size_t>(kMaxFiles)) return -1;
  std::string directory, name;
  SplitPath(path, directory, name);
  if (name.empty() || !GivesWord(directory)) return -1;
  // Two files of one directory share its watch: the system hands back the same number.
  const int wd = inotify_add_watch(fd_, directory.c_str(), kDirectoryEvents);
  if (wd < 0) return -1;
  entries_.push_back(Entry{wd, -1, directory, name});
  // Not there yet is fine: its creation is word enough, and the watch follows then.
  entries_.back().File = inotify_add_watch(fd_, path.c_str(), kFileEvents);
  return static_cast<int>(entries_.size()) - 1;
}

int FileWatch::AddKept(const std::string& path) {
  if (fd_ < 0 || entries_.size() >= static_cast<size_t>(kMaxFiles)) return -1;
  std::string directory, name;
  SplitPath(path, directory, name);
  struct stat st;
  if (name.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !GivesWord(directory))
    return -1;
  const int wd = inotify_add_watch(fd_, path.c_str(), kKeptEvents | IN_DONT_FOLLOW);
  if (wd < 0) return -1;
  entries_.push_back(Entry{-1, wd, directory, name});
  return static_cast<int>(entries_.size()) - 1;
}

bool FileWatch::Rewatch(int bit) {
  if (bit < 0 || static_cast<size_t>(bit) >= entries_.size()) return false;
  Entry& entry = entries_[static_cast<size_t>(bit)];
  if (entry.Directory >= 0) return entry.File >= 0;
  const int old = entry.File;
  entry.File = inotify_add_watch(fd_, (entry.DirectoryPath + entry.Name).c_str(),
                                 kKeptEvents | IN_DONT_FOLLOW);
  // The file that went may live on elsewhere (moved to be drained): its writes are
  // nobody's business any more.
  if (old >= 0 && old != entry.File) inotify_rm_watch(fd_, old);
  lost_ &= ~(1u << bit);
  return entry.File >= 0;
}

int FileWatch::PollFd() const {
  return entries_.empty() ? -1 : fd_;
}

uint32_t FileWatch::TakeLost() {
  const uint32_t lost = lost_;
  lost_ = 0;
  return lost;
}

uint32_t FileWatch::TakeChanged() {
  if (PollFd() < 0) return 0;
  uint32_t changed = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Changes were lost: every file is looked at, and a kept one watched afresh.
        for (size_t n = 0; n < entries_.size(); ++n) {
          changed |= 1u << n;
          if (entries_[n].Directory < 0) lost_ |= 1u << n;
        }
        continue;
      }
      for (size_t n = 0; n < entries_.size(); ++n) {
        Entry& entry = entries_[n];
        if (entry.Directory < 0) {
          if (event->wd != entry.File) continue;
          changed |= 1u << n;
          if (event->mask & kKeptGone) lost_ |= 1u << n;
          continue;
        }
        if (event->wd == entry.File && (event->mask & kFileEvents)) changed |= 1u << n;
        if (event->wd != entry.Directory || event->len == 0 ||
            strcasecmp(entry.Name.c_str(), event->name) != 0)
          continue;
        changed |= 1u << n;
        // A new file at the name (a notice file begun again after its drain): its
        // writes are what is watched from now on, under the name it was given.
        entry.File =
            inotify_add_watch(fd_, (entry.DirectoryPath + event->name).c_str(), kFileEvents);
      }
    }
    // Room was left for the longest event: the queue was empty, and what comes later
    // makes the descriptor ready again.
    if (sizeof buffer - static_cast<size_t>(got) >= sizeof(inotify_event) + NAME_MAX + 1) break;
  }
  return changed;
}

}  // namespace tvx
