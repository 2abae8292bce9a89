#include "commands/escape_filter.h"

namespace tvx {

namespace {
constexpr uint8_t kEsc = 27;
// A parameter run longer than any key's is typing, not a sequence.
constexpr size_t kMaxCsiLength = 32;

bool IsCsiMiddle(uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
}  // namespace

void EscapeFilter::Feed(uint8_t in, std::string& keys) {
  switch (state_) {
    case State::Plain: break;
    case State::Escape:
      if (in == '[') {
        state_ = State::Csi;
        csiLength_ = 0;
        return;
      }
      if (in == 'O') {
        state_ = State::Ss3;
        return;
      }
      keys += static_cast<char>(kEsc);
      break;
    case State::Csi:
      if (IsCsiMiddle(in) && ++csiLength_ <= kMaxCsiLength) return;
      state_ = State::Plain;
      if (IsFinal(in)) return;
      break;  // not a sequence after all: what was read of it is dropped
    case State::Ss3:
      state_ = State::Plain;
      if (IsFinal(in)) return;
      break;
  }
  if (in == kEsc) {
    state_ = State::Escape;
    return;
  }
  state_ = State::Plain;
  keys += static_cast<char>(in);
}

void EscapeFilter::Timeout(std::string& keys) {
  if (state_ == State::Escape) keys += static_cast<char>(kEsc);
  state_ = State::Plain;
}

}  // namespace tvx
