// What waits to go to one browser's event stream: bounded, so a reader that stops
// costs a fixed amount and is then let go, never the gateway's memory.
#pragma once
#include <cstddef>
#include <string>

namespace tvx {

class StreamQueue {
 public:
  explicit StreamQueue(size_t limit) : limit_(limit) {}
  // False when the frame would take the waiting bytes past the limit: the stream is
  // behind for good and goes (nothing is queued then or after).
  bool Push(const std::string& frame);
  // The bytes to write next, moved out of the queue (empty when a write is out already or
  // nothing waits); Written() ends that write.
  const std::string& TakeForWrite();
  void Written() { writing_.clear(); }
  bool Writing() const { return !writing_.empty(); }
  bool Overflowed() const { return overflowed_; }
  size_t Waiting() const { return waiting_.size() + writing_.size(); }

 private:
  size_t limit_;
  std::string waiting_, writing_;
  bool overflowed_ = false;
};

}  // namespace tvx
