#include "session/board_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_file.h"
#include "sysop/date_time_text.h"
#include "sysop/text_utils.h"

namespace tvx {

std::string LogLine(int logStyle, char tag, const std::string& nodeText, const std::tm& when,
                    const std::string& text) {
  std::string body = CutText(text, kMaxText);
  if (logStyle == 0)
    return "> " + LogDate(when) + " " + LogTime(when) + " TVX" + nodeText + " " + body + "\r\n";
  if (logStyle == 1) return std::string(1, tag) + " " + LogTime(when) + " " + body + "\r\n";
  return std::string();
}

BoardLog::~BoardLog() {
  Close();
}

bool BoardLog::Open(const std::string& path) {
  Close();
  // Non-blocking, so that a FIFO nobody reads cannot hold the open; a log the sysop
  // pipes to a reader is written as a file would be.
  failure_.clear();
  fd_ = OpenOrCreateFd(path, O_WRONLY | O_APPEND | O_NONBLOCK, &failure_);
  if (fd_ < 0) return false;
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

void BoardLog::Write(const std::string& line) {
  if (fd_ < 0 || line.empty()) return;
  ssize_t n;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
}

void BoardLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tvx
