// One message between nodes: the record of NODEnn.MSG.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx {

struct NodeMessage {
  static constexpr size_t kSize = 119;
  uint16_t FromNode = 0;  // 0: a free position
  std::string FromName;   // up to 35
  std::string Text;       // up to 80

  static NodeMessage Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const;
};

// "(5:JOHN SMITH) hello all"
std::string DisplayForm(const NodeMessage& message);

}  // namespace tvx
