// A file only ever written at its end: the board's log, TVXERR.LOG.
#pragma once
#include <string>

namespace tvx {

class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens for appending, creating the file when it is missing; false when it cannot.
  // A FIFO nobody reads fails at once rather than holding the door.
  bool Open(const std::string& path);
  // One write for the whole text, so that nodes sharing the file never interleave
  // inside it; false when not all of it went. An empty text writes nothing.
  bool Append(const std::string& text);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The path and the system's reason when Open failed.
  const std::string& FailureText() const { return failure_; }

 private:
  int fd_ = -1;
  std::string failure_;
};

}  // namespace tvx
