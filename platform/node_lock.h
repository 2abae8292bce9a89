// A running node's claim on its number: a lock held on a small file for the whole run.
// The file stays behind; found without a holder it says the node died. Only a regular
// file counts: the path is never opened through a link, and never in a way that blocks.
#pragma once
#include <sys/types.h>

#include <string>

namespace tvx {

enum class LockOutcome {
  Taken,
  HeldElsewhere,
  Missing,  // a shared hold only: there is no regular file to lock
  Failed,
};

class NodeLock {
 public:
  NodeLock() = default;
  ~NodeLock();
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

  // Exclusive, creating the file when missing; never waits for a holder that stays.
  // Anything but a regular file in its place (a link, a FIFO, an empty directory) is
  // removed and the file laid anew.
  LockOutcome Hold(const std::string& path);
  // Shared, on an existing regular file only: keeps the node from starting while its
  // leftovers are cleared.
  LockOutcome HoldShared(const std::string& path);
  bool IsHeld() const { return fd_ >= 0; }
  // An exclusive hold whose file was removed or replaced is worth nothing to the
  // others: the file is laid again and locked. True while the file at the path is held.
  bool Keep();
  void Release();
  // A few words left in the held file for whoever finds the node dead (what it wrote of
  // the board's own files); laid again with the file. An exclusive hold begins unmarked.
  bool Mark(const std::string& text);
  // What the held file says (a shared hold reads a dead node's mark).
  std::string ReadMark() const;
  // The path and the system's reason for the last failure ("" if none).
  std::string FailureText() const;

 private:
  // `busyTries`: looks at a file somebody holds before it is called taken.
  LockOutcome Take(const std::string& path, bool exclusive, int busyTries);
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string heldPath_;
  std::string mark_;
  std::string triedPath_;
  int lastErrno_ = 0;
  const char* lastReason_ = nullptr;
};

// True when some open file holds a lock on the file; fileExists tells whether a regular
// file is there (anything else is no lock file at all).
bool LockHeldElsewhere(const std::string& path, bool& fileExists);

}  // namespace tvx
