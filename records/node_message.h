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

// The text a line from `fromName` may hold so that its display form, on any node,
// stays within an 80-column screen's 79 (the last column would fold it): the door
// wraps its callers' typing at this, and the IRC link what it brings in.
size_t LineTextWidth(const std::string& fromName);

}  // namespace tvx
