#include "platform/standard_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tvx {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FdIs(int fd, const struct stat& err) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && SameFile(st, err);
}

}  // namespace

bool StandardErrorAside(const std::string& lineSpec) {
  struct stat err;
  if (::fstat(2, &err) != 0 || ::isatty(2) == 1) return false;
  // The caller must never read the door's reasons (paths, the system's words).
  if (lineSpec == "stdio") return !FdIs(0, err) && !FdIs(1, err);
  if (lineSpec.rfind("fd:", 0) == 0) return !FdIs(std::atoi(lineSpec.c_str() + 3), err);
  struct stat st;
  return lineSpec.empty() || ::stat(lineSpec.c_str(), &st) != 0 || !SameFile(st, err);
}

void WriteStandardError(const std::string& text) {
  // Nothing to do about a standard error that takes nothing.
  [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
}

}  // namespace tvx
