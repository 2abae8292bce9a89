// CHANNEL.CHA: 99 records of the setup program; the door only needs them readable.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tvx {

struct ChannelRecord {
  static constexpr size_t kSize = 46;
  std::array<uint8_t, kSize> Bytes{};

  static ChannelRecord Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const { return Bytes; }
};

}  // namespace tvx
