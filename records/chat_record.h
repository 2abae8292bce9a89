// CHAT.REC: one record per node, telling whether it is in the chat and where.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tvx {

enum ChatStateValue : uint16_t { kOutOfChat = 0, kInChat = 1, kInYak = 2 };

struct ChatRecord {
  static constexpr size_t kSize = 12;
  uint16_t ChatState = 0;
  uint16_t Channel = 0;
  uint32_t Reserved = 0;
  uint16_t AreaOffset = 0;   // CommonArea far pointer: offset word
  uint16_t AreaSegment = 0;  // then segment word

  static ChatRecord Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const;
};

}  // namespace tvx
