// A pseudo-terminal pair for tests that need a real terminal device.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tvx {

struct PtyPair {
  int Master = -1;
  int Slave = -1;
  std::string SlavePath;

  bool Open(int rows = 25, int cols = 80) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&Master, &Slave, nullptr, nullptr, &ws) != 0) return false;
    SlavePath = ttyname(Slave);
    return true;
  }
  // Closing the master is how a test hangs up the line. The reset to -1 lets the destructor call
  // this again without closing a descriptor number that may since belong to something else.
  void CloseMaster() {
    if (Master >= 0) close(Master);
    Master = -1;
  }
  ~PtyPair() {
    CloseMaster();
    if (Slave >= 0) close(Slave);
  }

  void WriteMaster(const std::string& bytes) const {
    ssize_t n = write(Master, bytes.data(), bytes.size());
    (void)n;
  }
  // What the master receives up to and including `text` (all of it when `text` never
  // came within maxMs).
  std::string ReadMasterUntil(const std::string& text, int maxMs = 10000) const {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (out.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      until - std::chrono::steady_clock::now())
                      .count();
      pollfd p{Master, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) break;
      char chunk[4096];
      ssize_t n = read(Master, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
    }
    return out;
  }
  // Everything written to the terminal so far and nothing more: a byte this end writes
  // behind it comes after it, and ends the read.
  std::string DrainMaster() const {
    constexpr char kMarker = '\x1f';
    if (write(Slave, &kMarker, 1) != 1) return ReadMaster();
    std::string out = ReadMasterUntil(std::string(1, kMarker));
    if (!out.empty() && out.back() == kMarker) out.pop_back();
    return out;
  }
  // Everything the master receives until it stays quiet for quietMs (or maxMs pass).
  std::string ReadMaster(int quietMs = 200, int maxMs = 3000) const {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) break;
      char chunk[4096];
      ssize_t n = read(Master, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
    }
    return out;
  }
};

}  // namespace tvx
