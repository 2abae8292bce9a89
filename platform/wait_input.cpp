#include "platform/wait_input.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace tvx {

void WaitForInput(const std::vector<int>& fds, int timeoutMs) {
  std::vector<pollfd> wanted;
  wanted.reserve(fds.size());
  for (int fd : fds) {
    if (fd >= 0) wanted.push_back(pollfd{fd, POLLIN, 0});
  }
  // An interrupted wait simply ends: the caller looks at what the signal changed.
  poll(wanted.data(), wanted.size(), timeoutMs);
}

void SleepMillis(int ms) {
  if (ms <= 0) return;
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tvx
