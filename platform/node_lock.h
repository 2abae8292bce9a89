// A running node's claim on its number: a lock held on a small file for the whole run.
// A clean end removes the file while it is held; found without a holder it says the node
// died. Only a regular file counts: the path is never opened through a link, and never in
// a way that blocks.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_stamp.h"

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
  // A clean end: the file goes while it is still held, so only a node that died leaves one.
  void RemoveAndRelease();
  // The hold made the file: no file was there before it.
  bool Made() const { return made_; }
  // What the holder last wrote of itself, kept as the file's content (laid again by Keep).
  void Note(const std::vector<uint8_t>& bytes);
  // The held file's content (a shared hold reads what its last holder noted).
  std::vector<uint8_t> ReadNote() const;
  // The path and the system's reason for the last failure ("" if none).
  std::string FailureText() const;

 private:
  // `busyTries`: looks at a file somebody holds before it is called taken.
  LockOutcome Take(const std::string& path, bool exclusive, int busyTries);
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string heldPath_;
  std::string triedPath_;
  int lastErrno_ = 0;
  const char* lastReason_ = nullptr;
  bool made_ = false;
  std::vector<uint8_t> note_;
};

// What a run lock file's name leads to, by one look (no open): a file laid anew or
// noted in again is a change of its node; a holder's death alone changes nothing here.
FileStamp LookAtRunFile(const std::string& path);

// True when some open file holds a lock on the file; fileExists tells whether a regular
// file is there (anything else is no lock file at all).
bool LockHeldElsewhere(const std::string& path, bool& fileExists);

// True when some process still holds a file that was at `path` and is removed now (a
// running node whose run lock file was taken away). Looks at the processes it may see.
bool RemovedFileStillHeld(const std::string& path);

}  // namespace tvx
