// What the link sends, paced to the server's flood rule: a token bucket, and a
// bounded queue whose oldest lines go first when it overflows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tvx {

class TokenBucket {
 public:
  // `burst` lines at once, then `perSecond` lines a second.
  TokenBucket(double burst, double perSecond);
  // Takes one token when there is one at `nowMs`.
  bool Take(int64_t nowMs);
  // Milliseconds until a token is there (0: now).
  int64_t WaitMs(int64_t nowMs);

 private:
  void Refill(int64_t nowMs);
  double burst_, perMs_, tokens_;
  int64_t lastMs_ = -1;
};

class SendQueue {
 public:
  explicit SendQueue(size_t limit) : limit_(limit == 0 ? 1 : limit) {}
  // False when the oldest line had to go to make room (it is counted in Dropped).
  bool Push(std::string line);
  bool Empty() const { return lines_.empty(); }
  size_t Size() const { return lines_.size(); }
  const std::string& Front() const { return lines_.front(); }
  void Pop() { lines_.pop_front(); }
  // Dropped since the last call.
  size_t TakeDropped();

 private:
  size_t limit_;
  std::deque<std::string> lines_;
  size_t dropped_ = 0;
};

// The wait before connection attempt `attempt` (0 the first after a loss): about a
// second, doubling to a minute.
int64_t ReconnectDelayMs(int attempt);

}  // namespace tvx
