/*
 * Lays a node's chat record, a flag byte and its board line end to end at 0, 12 and 13, 80 bytes
 * in all, leaving each record's layout to its own Encode and Decode.
 */
#include "records/run_note.h"

#include <algorithm>

namespace tvx {

namespace {
constexpr size_t kFlagsAt = ChatRecord::kSize, kLineAt = kFlagsAt + 1;
constexpr uint8_t kLineWritten = 1;
}  // namespace

RunNote RunNote::Decode(const uint8_t* data) {
  RunNote note;
  note.Chat = ChatRecord::Decode(data);
  // Bit 0 alone counts; the others are ignored here and written as zero.
  note.LineWritten = (data[kFlagsAt] & kLineWritten) != 0;
  note.Line = UserOnRecord::Decode(data + kLineAt);
  return note;
}

std::array<uint8_t, RunNote::kSize> RunNote::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  const auto chat = Chat.Encode();
  std::copy(chat.begin(), chat.end(), bytes.begin());
  bytes[kFlagsAt] = LineWritten ? kLineWritten : 0;
  const auto line = Line.Encode();
  std::copy(line.begin(), line.end(), bytes.begin() + kLineAt);
  return bytes;
}

}  // namespace tvx
