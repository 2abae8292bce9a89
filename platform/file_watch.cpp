#include "platform/file_watch.h"

#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace tvx {

namespace {

// A directory tells only of names that appear in it: every node of a board watches the
// one chat directory, and a write to any file there must not wake them all.
constexpr uint32_t kDirectoryEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// A file itself tells of its writes, to its owner alone.
constexpr uint32_t kFileEvents = IN_MODIFY;

}  // namespace

FileWatch::FileWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

int FileWatch::Add(const std::string& path) {
  if (fd_ < 0 || entries_.size() >= static_cast<size_t>(kMaxFiles)) return -1;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return -1;
  // Two files of one directory share its watch: the system hands back the same number.
  const int wd = inotify_add_watch(fd_, directory.c_str(), kDirectoryEvents);
  if (wd < 0) return -1;
  entries_.push_back(Entry{wd, -1, directory, name});
  // Not there yet is fine: its creation is word enough, and the watch follows then.
  entries_.back().File = inotify_add_watch(fd_, path.c_str(), kFileEvents);
  return static_cast<int>(entries_.size()) - 1;
}

int FileWatch::PollFd() const {
  return entries_.empty() ? -1 : fd_;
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
        // Changes were lost: every file is looked at.
        changed |= entries_.size() >= 32 ? ~0u : (1u << entries_.size()) - 1;
        continue;
      }
      for (size_t n = 0; n < entries_.size(); ++n) {
        Entry& entry = entries_[n];
        if (event->wd == entry.File && (event->mask & kFileEvents)) changed |= 1u << n;
        if (event->wd != entry.Directory || event->len == 0 ||
            strcasecmp(entry.Name.c_str(), event->name) != 0)
          continue;
        changed |= 1u << n;
        // A new file at the name (a mailbox begun again after its drain): its writes
        // are what is watched from now on, under the name it was given.
        entry.File =
            inotify_add_watch(fd_, (entry.DirectoryPath + event->name).c_str(), kFileEvents);
      }
    }
  }
  return changed;
}

}  // namespace tvx
