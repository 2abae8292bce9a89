// Whether a process sleeps in the kernel waiting for a file lock another holds: the
// positive sign that it has reached the wait a test means to interrupt or outlast.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tvx {

// A line of /proc/locks with "->" is a request still waiting; its pid is the waiter's
// (for a thread, its process's).
inline bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, mode, access, owner;
    if (!(fields >> number >> arrow) || arrow != "->") continue;
    if (fields >> kind >> mode >> access >> owner && owner == std::to_string(pid)) return true;
  }
  return false;
}

// True once `pid` waits for a lock; false when it did not within timeoutMs.
inline bool WaitUntilWaitingForALock(pid_t pid, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!WaitsForALock(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tvx
