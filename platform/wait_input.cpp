/*
 * Polls descriptors and folds the answers into a bit mask; the input-only wait is the general one
 * with no output asked for. A signal ends a wait early but not a sleep.
 */
#include "platform/wait_input.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace tvx {

uint32_t WaitForInput(const std::vector<int>& fds, int timeoutMs) {
  return WaitForInputOrOutput(fds, 0, timeoutMs);
}

uint32_t WaitForInputOrOutput(const std::vector<int>& fds, uint32_t output, int timeoutMs) {
  std::vector<pollfd> wanted;
  std::vector<size_t> slot;
  wanted.reserve(fds.size());
  slot.reserve(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    const bool writes = i < 32 && (output & (1u << i)) != 0;
    wanted.push_back(pollfd{fds[i], static_cast<short>(writes ? POLLIN | POLLOUT : POLLIN), 0});
    slot.push_back(i);
  }
  // An interrupted wait simply ends: the caller looks at what the signal changed.
  if (poll(wanted.data(), wanted.size(), timeoutMs) <= 0) return 0;
  uint32_t ready = 0;
  // slot leads back to the caller's index: for fds {-1, 5} only 5 is polled, slot[0] is 1 and the
  // result is 2.
  for (size_t k = 0; k < wanted.size(); ++k)
    if (wanted[k].revents != 0 && slot[k] < 32) ready |= 1u << slot[k];
  return ready;
}

void SleepMillis(int ms) {
  if (ms <= 0) return;
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  // nanosleep puts the unslept time back into left, so each retry sleeps only the remainder.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tvx
