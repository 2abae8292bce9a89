// Waiting without spinning.
#pragma once
#include <cstdint>
#include <vector>

namespace tvx {

// Waits up to timeoutMs for any descriptor (ignoring -1) to be readable or hung up.
// Returns bit i set for fds[i] when it is (a signal's early end reports nothing).
uint32_t WaitForInput(const std::vector<int>& fds, int timeoutMs);
// The same, and where bit i of `output` is set, also for fds[i] to take output.
uint32_t WaitForInputOrOutput(const std::vector<int>& fds, uint32_t output, int timeoutMs);
void SleepMillis(int ms);

}  // namespace tvx
