// Whether a process or thread sleeps in the kernel (for a file lock another holds, or at
// all), or bytes have reached a descriptor: the positive sign that it has reached the
// wait a test means to interrupt, answer or outlast.
#pragma once
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// True once the task whose stat file is `stat` sleeps in the kernel, as one blocked in a
// read, a poll or a pause does; false when it did not within timeoutMs.
inline bool WaitUntilStatAsleep(const std::string& stat, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    // The state follows the command's closing parenthesis.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
      return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Thread `tid` of this process.
inline bool WaitUntilAsleep(pid_t tid, int timeoutMs) {
  return WaitUntilStatAsleep("/proc/self/task/" + std::to_string(tid) + "/stat", timeoutMs);
}

// Another process (its main thread): a door that has done its turn sleeps in its wait.
inline bool WaitUntilProcessAsleep(pid_t pid, int timeoutMs) {
  return WaitUntilStatAsleep("/proc/" + std::to_string(pid) + "/stat", timeoutMs);
}

// The system call a process's main thread sleeps in, then its six arguments, from
// /proc/pid/syscall; empty while it runs.
inline std::vector<unsigned long long> SleepingSyscall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::vector<unsigned long long> fields;
  std::string word;
  while (fields.size() < 7 && in >> word) {
    if (word == "running") return {};
    fields.push_back(std::strtoull(word.c_str(), nullptr, 0));
  }
  return fields;
}

// Asleep in a poll on `descriptors` descriptors (glibc's poll is either call).
inline bool SleepsInPollOn(pid_t pid, unsigned long long descriptors) {
  const std::vector<unsigned long long> call = SleepingSyscall(pid);
  if (call.size() < 3 || call[2] != descriptors) return false;
#ifdef SYS_poll
  if (call[0] == SYS_poll) return true;
#endif
  return call[0] == SYS_ppoll;
}

// True once at least `count` bytes wait to be read on `fd` (a terminal's input, a socket);
// what is written to a pseudo-terminal reaches the other side a moment later.
inline bool WaitUntilBytesWaiting(int fd, int count, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tvx
