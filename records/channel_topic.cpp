/*
 * Turns a topic and its setter into one fixed-size record and back, both ways using the same
 * offsets.
 */
#include "records/channel_topic.h"

#include "records/pascal_text.h"

namespace tvx {

namespace {
// A length byte and 70 of text put this at 71; 36 more make 107.
constexpr size_t kSetByOffset = 1 + ChannelTopic::kTextMax;
}  // namespace

ChannelTopic ChannelTopic::Decode(const uint8_t* data) {
  ChannelTopic topic;
  topic.Text = GetPascalText(data, kTextMax);
  topic.SetBy = GetPascalText(data + kSetByOffset, kSetByMax);
  return topic;
}

std::array<uint8_t, ChannelTopic::kSize> ChannelTopic::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  PutPascalText(bytes.data(), kTextMax, Text);
  PutPascalText(bytes.data() + kSetByOffset, kSetByMax, SetBy);
  return bytes;
}

}  // namespace tvx
