// What the link sends, paced to the server's flood rule: a token bucket, and a
// bounded queue whose oldest lines go first when it overflows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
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
  // `from`: the board's line whose caller said it (0: the link's own).
  bool Push(std::string line, uint16_t from = 0);
  bool Empty() const { return lines_.empty(); }
  size_t Size() const { return lines_.size(); }
  const std::string& Front() const { return lines_.front().first; }
  void Pop() { lines_.pop_front(); }
  // Dropped since the last call.
  size_t TakeDropped();
  // The callers whose lines were dropped since the last call.
  std::set<uint16_t> TakeDroppedFrom();

 private:
  size_t limit_;
  std::deque<std::pair<std::string, uint16_t>> lines_;
  size_t dropped_ = 0;
  std::set<uint16_t> droppedFrom_;
};

// The wait before connection attempt `attempt` (0 the first after a loss): about a
// second, doubling to a minute.
int64_t ReconnectDelayMs(int attempt);

}  // namespace tvx
