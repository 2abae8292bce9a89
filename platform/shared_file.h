// Files opened with a DOS sharing mode, stood in for by whole-file locks.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_stamp.h"

namespace tvx {

// DOS error numbers, which double as run-time error numbers.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosReadPastEnd = 100,
  kDosWriteFailed = 101,
  kDosFileNotOpen = 103,
};

enum class FileAccess { Read, Write, ReadWrite };
// Compat takes no lock, DenyWrite a shared lock, DenyAll an exclusive one.
enum class FileShare { Compat, DenyWrite, DenyAll };
// The board's files may be links the sysop made (another user's link to somebody else's
// file is read through, but refused for writing); the door's own files (CHAT.REC, the
// mailboxes, the notice files) are never reached through a link in their last component,
// nor through a name with others (a hard link). Either way only a regular file is opened:
// a FIFO, a device or a directory is refused, and a file is never created through a link,
// wherever it points. ThisNode is a door's file whose name this node alone moves or
// removes (its own mailboxes): a lock awaited on it needs no second look at the name.
enum class FileOwner { Board, Door, ThisNode };

// One open file. Opening waits (blocking, no spin) for the lock and re-opens when the
// path was deleted or replaced while it waited, so a writer never writes to a
// file nobody will read again.
class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opens an existing file. Returns kDosOk or a DOS error (2, 3, 5); a file that is not
  // regular, or a link in place of a door's file, is access denied (5); so is another
  // user's link to somebody else's file opened for writing (ForeignLinkRefused).
  int Open(const std::string& path, FileAccess access, FileShare share,
           FileOwner owner = FileOwner::Board);
  // Creates the file, or empties it when it exists (DOS "rewrite").
  int Create(const std::string& path, FileAccess access, FileShare share,
             FileOwner owner = FileOwner::Board);
  // Open, else create when it does not exist; the lock is taken either way.
  int OpenOrCreate(const std::string& path, FileAccess access, FileShare share,
                   FileOwner owner = FileOwner::Board);

  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const;  // -1 when not open
  // Reads exactly n bytes at offset; false (nothing partial kept) when fewer are there.
  bool ReadAt(int64_t offset, void* data, size_t n) const;
  // Reads up to n bytes at offset; returns the count read.
  size_t ReadSomeAt(int64_t offset, void* data, size_t n) const;
  bool WriteAt(int64_t offset, const void* data, size_t n);
  bool Append(const void* data, size_t n);
  bool Truncate(int64_t size);
  // Truncates through the open file's own name in /proc rather than its descriptor, so
  // that a file opened for reading alone can be emptied: closing it then tells whoever
  // watches the file of no write.
  bool TruncateUnwritten(int64_t size);
  bool ReadAll(std::string& out) const;
  // The last open failed on another user's link to somebody else's file.
  bool ForeignLinkRefused() const;
  // The system refused the last open for want of permission (no refusal of the door's own,
  // no wait given up).
  bool PermissionRefused() const;
  // The open file is another user's: the door may not be able to empty it.
  bool OthersOwn() const;
  // Deletes the file at its path while the lock is still held, so that waiting
  // openers see it gone (they re-open) instead of writing into a dead inode.
  bool UnlinkWhileHeld();
  // Gives the file a new name while the lock is still held: waiting openers find
  // the old path gone, as after UnlinkWhileHeld, and the data stays readable here.
  bool RenameWhileHeld(const std::string& newPath);
  void Close();
  // The path and the system's reason for the last failure of this file ("" if none).
  std::string FailureText() const;

 private:
  int OpenWith(const std::string& path, FileAccess access, FileShare share, int extraFlags);
  // Remembers err (and a reason in place of the system's text); returns its DOS error.
  int Failed(int err, const char* reason = nullptr) const;
  int fd_ = -1;
  int64_t knownSize_ = -1;  // as of the lock taken at the open; -1 once unknown
  uid_t ownerUid_ = 0;      // as of the open
  std::string path_;
  std::string triedPath_;
  mutable int lastErrno_ = 0;
  mutable std::string lastReason_;
};

// The system's text for an errno value.
std::string SystemErrorText(int err);

// A name is there (a link counts, wherever it points).
bool FileExists(const std::string& path);
// The permission bits (07777) of the file a path names, a link followed; -1 when it
// cannot be looked at.
int FilePermissions(const std::string& path);
// Why files cannot be made, written and removed in `dir` ("" when they can): the
// directory named and the system's reason.
std::string DirectoryWriteFault(const std::string& dir);
// Why `path` cannot be appended to or made ("" when it can), without making it.
std::string AppendFault(const std::string& path);
// What a name holds, at the cost of one lookup. EmptyFile is an empty regular file of
// this user with no other name; an empty one of anybody else is Something.
enum class NameHolds { Nothing, EmptyFile, Something };
NameHolds LookAtName(const std::string& path);
// Deletes; a link is removed itself, never what it points to. Returns kDosOk or a DOS
// error, and on failure puts the path and the system's reason into *failure when given.
int DeleteFile(const std::string& path, std::string* failure = nullptr);
// What stands where a regular file belongs: a link (wherever it points), a FIFO, a
// device or a socket is deleted, an empty directory removed, a regular file with another
// name (a hard link) loses this one; any other regular file is left alone. Returns kDosOk once
// nothing but a regular file (or nothing) is there; *removed tells whether something went.
int RemoveNonRegular(const std::string& path, std::string* failure = nullptr,
                     bool* removed = nullptr);
// A descriptor on a file of the BBS opened with `flags` (O_CREAT is implied), made
// when missing. The sysop's link to an existing file is followed; a file is never made
// through a link, and another user's link to somebody else's file is refused. -1 on
// failure, with the path and the reason in *failure when given.
int OpenOrCreateFd(const std::string& path, int flags, std::string* failure = nullptr);
// A file the BBS writes: the name as spelled, else a case-insensitive match in
// its directory, else the name as spelled (so that creating it uses that spelling).
std::string FindBbsFile(const std::string& path);
// The last search of a directory for a name in any case: what it found, and the
// directory as it stood just before.
struct BbsFileSearch {
  std::string Path, Found;
  FileStamp Directory;
  int64_t SettledNs = kStampSettledNs;  // how old a change must be to trust the stamp
};
// FindBbsFile, which reads the directory again only when a name in it can have come or
// gone since `last` (its status differs, or it had just changed when `last` was made).
std::string FindBbsFile(const std::string& path, BbsFileSearch& last);
// A directory as a message names it: absolute, ending in "/" ("" is the current one);
// as given when it cannot be resolved.
std::string AbsoluteDirectory(const std::string& dir);
// DOS-style paths from settings: backslashes become slashes.
std::string DosPath(const std::string& text);
// SHARE's stand-in: whole-file locks work on this machine.
bool ShareLoaded();

}  // namespace tvx
