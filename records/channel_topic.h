// TOPICS.DAT: the door's own file of 99 records, one per channel, each the channel's topic
// and who set it. A record the file lacks (short file, torn tail) reads as no topic.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx {

struct ChannelTopic {
  static constexpr size_t kSize = 107;
  static constexpr size_t kTextMax = 70;   // one line of the caller's screen with its label
  static constexpr size_t kSetByMax = 35;  // a caller's name
  std::string Text;                        // empty: no topic
  std::string SetBy;

  static ChannelTopic Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const;
};

}  // namespace tvx
