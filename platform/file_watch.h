// Word from the system that a file was written, so a wait can end when it happens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

// Watches single files: created or moved in (seen through their directory), then
// written (seen on the file itself, so other files' writes wake nobody). Names match
// without regard to case, as the BBS may write its files in lower case. Where the system gives no
// word (no inotify, a network file system), a file is simply not watched and its owner goes on
// polling.
class FileWatch {
 public:
  static constexpr int kMaxFiles = 32;

  FileWatch();
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Returns the file's bit number for TakeChanged, or -1 when it cannot be watched.
  // The file need not exist.
  int Add(const std::string& path);
  // Readable when a change is waiting; -1 when nothing is watched.
  int PollFd() const;
  bool Working() const { return PollFd() >= 0; }
  // Reads every change waiting, without blocking: bit n set for the file Add numbered n.
  uint32_t TakeChanged();

 private:
  struct Entry {
    int Directory;  // the system's watch of its directory
    int File;       // and of the file now at the name; -1 while there is none
    std::string DirectoryPath;
    std::string Name;
  };
  int fd_ = -1;
  std::vector<Entry> entries_;
};

}  // namespace tvx
