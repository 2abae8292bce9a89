// What a gateway sends, paced to its network's flood rule: a token bucket, and a
// bounded queue whose oldest lines go first when it overflows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>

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

// `Line`: what the network is handed, one line each.
template <typename Line = std::string>
class SendQueue {
 public:
  explicit SendQueue(size_t limit) : limit_(limit == 0 ? 1 : limit) {}
  // False when the oldest line had to go to make room (it is counted in Dropped).
  // `from`: the board's line whose caller said it (0: the gateway's own).
  bool Push(Line line, uint16_t from = 0) {
    bool kept = true;
    while (lines_.size() >= limit_) {
      if (lines_.front().second != 0) droppedFrom_.insert(lines_.front().second);
      lines_.pop_front();
      ++dropped_;
      kept = false;
    }
    lines_.emplace_back(std::move(line), from);
    return kept;
  }
  bool Empty() const { return lines_.empty(); }
  size_t Size() const { return lines_.size(); }
  const Line& Front() const { return lines_.front().first; }
  void Pop() { lines_.pop_front(); }
  // Dropped since the last call.
  size_t TakeDropped() {
    const size_t n = dropped_;
    dropped_ = 0;
    return n;
  }
  // The callers whose lines were dropped since the last call.
  std::set<uint16_t> TakeDroppedFrom() {
    std::set<uint16_t> from;
    from.swap(droppedFrom_);
    return from;
  }

 private:
  size_t limit_;
  std::deque<std::pair<Line, uint16_t>> lines_;
  size_t dropped_ = 0;
  std::set<uint16_t> droppedFrom_;
};

// The wait before connection attempt `attempt` (0 the first after a loss): about a
// second, doubling to a minute.
int64_t ReconnectDelayMs(int attempt);

}  // namespace tvx
