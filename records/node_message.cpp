/*
 * Stores messages between nodes as 119-byte records and builds their screen and action forms.
 * ActionLineTexts puts the lead made by ActionLead before each piece, and IsActionLine knows an
 * action by that same lead; DisplayForm asks IsActionLine whether to show the text without node
 * and name.
 */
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
  if (IsActionLine(message)) return message.Text;
  return "(" + std::to_string(message.FromNode) + ":" + message.FromName + ") " + message.Text;
}

size_t LineTextWidth(const std::string& fromName) {
  // The frame of "(99:" and ") " takes 6 columns: a 10-letter name leaves 62 for the text, 78 in
  // all.
  return 72 - std::min(fromName.size(), kFromNameMax);
}

namespace {
std::string ActionLead(const std::string& fromName) {
  return "* " + fromName + " ";
}
}  // namespace

bool IsActionLine(const NodeMessage& message) {
  if (message.FromName.empty()) return false;
  const std::string lead = ActionLead(message.FromName);
  return message.Text.size() > lead.size() && message.Text.compare(0, lead.size(), lead) == 0 &&
         message.Text.find_first_not_of(' ', lead.size()) != std::string::npos;
}

std::vector<std::string> ActionLineTexts(const std::string& fromName, const std::string& action) {
  constexpr size_t kLeastPiece = 20;
  // Cut as Encode cuts the name, or the lead would no longer match FromName once the record is
  // read back.
  const std::string name = fromName.substr(0, kFromNameMax);
  const std::string lead = ActionLead(name);
  // Shown as a plain line elsewhere, "(99:NAME) " comes before the lead.
  const size_t plain = LineTextWidth(name);
  // A 10-letter name has a lead of 13 and gets 62 - 13 = 49. At 35 letters the lead of 38 exceeds
  // the 37 left: the test keeps the unsigned difference from wrapping, and 20 is used.
  const size_t width = std::min(
      kTextMax - lead.size(), std::max(kLeastPiece, plain > lead.size() ? plain - lead.size() : 0));
  std::vector<std::string> texts;
  size_t at = 0;
  while (true) {
    at = action.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    size_t end = std::min(action.size(), at + width);
    if (end < action.size() && action[end] != ' ') {
      // A blank in the piece's last half: a long word rather than a short piece.
      const size_t blank = action.rfind(' ', end);
      if (blank != std::string::npos && blank > at + width / 2) end = blank;
    }
    std::string piece = action.substr(at, end - at);
    piece.erase(piece.find_last_not_of(' ') + 1);
    texts.push_back(lead + piece);
    // The width is at least 20, so each pass moves on; blanks at the cut are skipped at the top of
    // the loop.
    at = end;
  }
  return texts;
}

}  // namespace tvx
