/*
 * Reduces one stat call to a stamp that a later one can be compared with. Equal stamps rule out a
 * write between them only if the earlier was Settled and StampsTellOfWrites holds for the path.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <ctime>

#include "platform/file_watch.h"

namespace tvx {

namespace {

int64_t Ns(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

bool FileStamp::SameFileAs(const FileStamp& other) const {
  // Settled is left out because it depends on when the look was taken. Two failed looks compare
  // equal.
  return There == other.There && Device == other.Device && Inode == other.Inode &&
         Links == other.Links && Size == other.Size && ModifiedNs == other.ModifiedNs &&
         ChangedNs == other.ChangedNs;
}

FileStamp StampOf(const std::string& path, StampLink link, int64_t settledNs) {
  FileStamp stamp;
  struct stat st;
  const int rc =
      link == StampLink::Followed ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // Any failure, not just a missing name, reads as not there.
  if (rc != 0) return stamp;
  stamp.There = true;
  stamp.Device = static_cast<uint64_t>(st.st_dev);
  stamp.Inode = static_cast<uint64_t>(st.st_ino);
  stamp.Links = static_cast<uint64_t>(st.st_nlink);
  stamp.Size = static_cast<int64_t>(st.st_size);
  stamp.ModifiedNs = Ns(st.st_mtim);
  stamp.ChangedNs = Ns(st.st_ctim);
  // The later time counts: changed at 100 s, a look at 104 s is unsettled, at 105 s settled by
  // default.
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return stamp;
  // A time set ahead (utimes) settles nothing.
  stamp.Settled = Ns(now) - std::max(stamp.ModifiedNs, stamp.ChangedNs) >= settledNs;
  return stamp;
}

bool StampsTellOfWrites(const std::string& path) {
  struct statfs fs;
  return ::statfs(path.c_str(), &fs) == 0 && FileSystemGivesWord(fs.f_type);
}

}  // namespace tvx
