/*
 * Gathers frames in one string while another is being written, so that neither Push nor an
 * overflow touches bytes a write still uses.
 */
#include "web/stream_queue.h"

namespace tvx {

bool StreamQueue::Push(const std::string& frame) {
  if (overflowed_) return false;
  // Bytes out in a write count against the limit too.
  if (Waiting() + frame.size() > limit_) {
    overflowed_ = true;
    waiting_.clear();
    waiting_.shrink_to_fit();
    return false;
  }
  waiting_ += frame;
  return true;
}

const std::string& StreamQueue::TakeForWrite() {
  if (writing_.empty())
    writing_.swap(waiting_);
  else {
    static const std::string kNothing;
    return kNothing;
  }
  return writing_;
}

}  // namespace tvx
