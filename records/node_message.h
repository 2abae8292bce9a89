// One message between nodes: the record of NODEnn.MSG.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct NodeMessage {
  static constexpr size_t kSize = 119;
  uint16_t FromNode = 0;  // 0: a free position
  std::string FromName;   // up to 35
  std::string Text;       // up to 80

  static NodeMessage Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const;
};

// "(5:JOHN SMITH) hello all"; an action's text as it is: "* JOHN SMITH waves".
std::string DisplayForm(const NodeMessage& message);

// An action travels as a chat line whose text reads "* JOHN SMITH waves" under the name
// JOHN SMITH: a node that knows nothing of actions shows "(5:JOHN SMITH) * JOHN SMITH
// waves", which still reads right.
bool IsActionLine(const NodeMessage& message);
// The texts of an action by `fromName`, in pieces short enough for every node's screen
// (a long name leaves at least 20 characters a piece); none for an empty action.
std::vector<std::string> ActionLineTexts(const std::string& fromName, const std::string& action);

// The text a line from `fromName` may hold so that its display form, on any node,
// stays within an 80-column screen's 79 (the last column would fold it): the door
// wraps its callers' typing at this, and the IRC link what it brings in.
size_t LineTextWidth(const std::string& fromName);

}  // namespace tvx
