// A running node's claim on its number: a lock held on a small file for the whole run.
// The file stays behind; found without a holder it says the node died.
#pragma once
#include <string>

namespace tvx {

enum class LockOutcome {
  Taken,
  HeldElsewhere,
  Missing,  // a shared hold only: there is no file to lock
  Failed,
};

class NodeLock {
 public:
  NodeLock() = default;
  ~NodeLock();
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

  // Exclusive, creating the file when missing; never waits for a holder that stays.
  LockOutcome Hold(const std::string& path);
  // Shared, on an existing file only: keeps the node from starting while its
  // leftovers are cleared.
  LockOutcome HoldShared(const std::string& path);
  bool IsHeld() const { return fd_ >= 0; }
  void Release();
  // The path and the system's reason for the last failure ("" if none).
  std::string FailureText() const;

 private:
  LockOutcome Take(const std::string& path, bool exclusive);
  int fd_ = -1;
  std::string triedPath_;
  int lastErrno_ = 0;
};

// True when some open file holds a lock on the file; fileExists tells whether it is there.
bool LockHeldElsewhere(const std::string& path, bool& fileExists);

}  // namespace tvx
