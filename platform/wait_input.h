// Waiting without spinning.
#pragma once
#include <cstdint>
#include <vector>

namespace tvx {

// Waits up to timeoutMs for any descriptor (ignoring -1) to be readable or hung up.
// Returns bit i set for fds[i] when it is (a signal's early end reports nothing).
uint32_t WaitForInput(const std::vector<int>& fds, int timeoutMs);
void SleepMillis(int ms);

}  // namespace tvx
