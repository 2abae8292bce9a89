// Waiting without spinning.
#pragma once
#include <vector>

namespace tvx {

// Waits up to timeoutMs for any descriptor (ignoring -1) to be readable or hung up.
void WaitForInput(const std::vector<int>& fds, int timeoutMs);
void SleepMillis(int ms);

}  // namespace tvx
