// A file's name looked at without opening the file: whether what it holds can have
// changed since an earlier look.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

struct FileStamp {
  bool There = false;
  uint64_t Device = 0, Inode = 0, Links = 0;
  int64_t Size = 0, ModifiedNs = 0, ChangedNs = 0;
  // Last changed longer ago than a file system's clock step: any later write gives the
  // file another stamp. A stamp taken sooner may be shared by the next write.
  bool Settled = false;
  bool SameFileAs(const FileStamp& other) const;
};

// File systems stamp a change coarsely (FAT in steps of two seconds): well past that.
constexpr int64_t kStampSettledNs = 5'000'000'000;

// A link is followed (the board's files may be the sysop's links), or is itself what is
// looked at. Settled once the last change is `settledNs` old.
enum class StampLink { Followed, Looked };
FileStamp StampOf(const std::string& path, StampLink link = StampLink::Followed,
                  int64_t settledNs = kStampSettledNs);

// Whether stamps on the file system of `path` tell of every write: not where other
// machines write (network file systems keep what they were told for a while).
bool StampsTellOfWrites(const std::string& path);

}  // namespace tvx
