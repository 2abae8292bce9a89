#include "records/chat_record.h"

#include "records/pascal_text.h"

namespace tvx {

ChatRecord ChatRecord::Decode(const uint8_t* data) {
  ChatRecord record;
  record.ChatState = GetWord(data);
  record.Channel = GetWord(data + 2);
  // Kept so that rewriting the own record gives back what the file held.
  record.Reserved = GetLong(data + 4);
  record.AreaOffset = GetWord(data + 8);
  record.AreaSegment = GetWord(data + 10);
  return record;
}

std::array<uint8_t, ChatRecord::kSize> ChatRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  PutWord(bytes.data(), ChatState);
  PutWord(bytes.data() + 2, Channel);
  PutLong(bytes.data() + 4, Reserved);
  PutWord(bytes.data() + 8, AreaOffset);
  PutWord(bytes.data() + 10, AreaSegment);
  return bytes;
}

}  // namespace tvx
