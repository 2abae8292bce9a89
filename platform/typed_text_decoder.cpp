#include "platform/typed_text_decoder.h"

namespace tvx {

namespace {
size_t SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range narrows after some leads: no overlong form, no surrogate,
// nothing above U+10FFFF.
bool FitsAfter(uint8_t lead, uint8_t second) {
  uint8_t low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return second >= low && second <= high;
}
}  // namespace

void TypedTextDecoder::Release(std::string& keys) {
  keys += held_;
  held_.clear();
  length_ = 0;
}

void TypedTextDecoder::Feed(uint8_t in, std::string& keys) {
  if (!held_.empty()) {
    const auto lead = static_cast<uint8_t>(held_[0]);
    bool fits = held_.size() == 1 ? FitsAfter(lead, in) : (in & 0xC0) == 0x80;
    if (fits) {
      held_ += static_cast<char>(in);
      if (held_.size() < length_) return;
      // Sound UTF-8: the same character a UTF-8 line makes of it, or nothing.
      Utf8Decoder decoder;
      for (char c : held_) decoder.Feed(static_cast<uint8_t>(c), keys);
      held_.clear();
      length_ = 0;
      return;
    }
    Release(keys);
  }
  length_ = SequenceLength(in);
  if (length_ > 0) {
    held_ += static_cast<char>(in);
    return;
  }
  keys += static_cast<char>(in);
}

}  // namespace tvx
