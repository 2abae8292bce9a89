#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_file.h"

namespace tvx {

AppendFile::~AppendFile() {
  Close();
}

bool AppendFile::Open(const std::string& path) {
  Close();
  // Non-blocking for the open alone: a file the sysop pipes to a reader is then written
  // as a file would be.
  failure_.clear();
  fd_ = OpenOrCreateFd(path, O_WRONLY | O_APPEND | O_NONBLOCK, &failure_);
  if (fd_ < 0) return false;
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool AppendFile::Append(const std::string& text) {
  if (fd_ < 0) return false;
  if (text.empty()) return true;
  ssize_t n;
  do {
    n = ::write(fd_, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size());
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tvx
