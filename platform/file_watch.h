// Word from the system that a file was written, so a wait can end when it happens.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvx {

// Watches single files. A file watched by name is seen coming (created or moved in,
// through its directory) and being written; names match without regard to case, as the
// BBS may write its files in lower case. A kept file is one its owner keeps in place:
// it is watched on itself alone, so no other file's coming or going in the directory
// wakes anybody; word that it went (removed, renamed) tells the owner to put a file
// back and watch that one (Rewatch).
//
// Where the system gives no word of other machines' writes (no inotify, a network file
// system), a file is simply not watched and its owner goes on polling.
class FileWatch {
 public:
  static constexpr int kMaxFiles = 32;
  // Says whether changes made in a directory reach this machine's watches.
  using WordProbe = std::function<bool(const std::string& directory)>;

  explicit FileWatch(WordProbe probe = nullptr);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Each returns the file's bit number for TakeChanged, or -1 when it cannot be watched.
  // By name: the file need not exist.
  int Add(const std::string& path);
  // Kept: the file must be there, a regular file and no link.
  int AddKept(const std::string& path);
  // The kept file numbered bit is watched again at its path (after it was lost).
  bool Rewatch(int bit);
  // Readable when a change is waiting; -1 when nothing is watched.
  int PollFd() const;
  bool Working() const { return PollFd() >= 0; }
  // Reads every change waiting, without blocking: bit n set for the file Add numbered n.
  uint32_t TakeChanged();
  // The kept files that went since they were last watched (their bits were changed
  // too); asking clears the answer.
  uint32_t TakeLost();

 private:
  struct Entry {
    int Directory;  // the system's watch of its directory; -1 for a kept file
    int File;       // and of the file now at the name; -1 while there is none
    std::string DirectoryPath;
    std::string Name;
  };
  bool GivesWord(const std::string& directory) const;
  WordProbe probe_;
  int fd_ = -1;
  std::vector<Entry> entries_;
  uint32_t lost_ = 0;
};

// Whether a file system of this type (statfs f_type) tells this machine of every change:
// not so for network and user-space file systems, where other machines write unseen.
bool FileSystemGivesWord(int64_t type);

}  // namespace tvx
