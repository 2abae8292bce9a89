#include "records/node_message.h"

#include <algorithm>

#include "records/pascal_text.h"

namespace tvx {

namespace {
constexpr size_t kFromNameAt = 2, kFromNameMax = 35;
constexpr size_t kTextAt = 38, kTextMax = 80;
}  // namespace

NodeMessage NodeMessage::Decode(const uint8_t* data) {
  NodeMessage message;
  message.FromNode = GetWord(data);
  message.FromName = GetPascalText(data + kFromNameAt, kFromNameMax);
  message.Text = GetPascalText(data + kTextAt, kTextMax);
  return message;
}

std::array<uint8_t, NodeMessage::kSize> NodeMessage::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  PutWord(bytes.data(), FromNode);
  PutPascalText(bytes.data() + kFromNameAt, kFromNameMax, FromName);
  PutPascalText(bytes.data() + kTextAt, kTextMax, Text);
  return bytes;
}

std::string DisplayForm(const NodeMessage& message) {
  return "(" + std::to_string(message.FromNode) + ":" + message.FromName + ") " + message.Text;
}

size_t LineTextWidth(const std::string& fromName) {
  return 72 - std::min(fromName.size(), kFromNameMax);
}

}  // namespace tvx
