/*
 * Maps the settings record to named fields and back at fixed offsets, which Decode and Encode must
 * keep alike. Bytes between the fields are not held, so decoding and encoding again zeroes them.
 */
#include "records/chat_config.h"

#include "records/pascal_text.h"

namespace tvx {

ChatConfig ChatConfig::Decode(const uint8_t* d) {
  ChatConfig c;
  // The length byte at 2 and 80 characters fill bytes 2 to 82, which is why the first colour word
  // sits at 83.
  c.ChatDirectory = DirectoryPrefix(GetPascalText(d + kChatDirectoryAt, 80));
  c.NormalColour = GetWord(d + 83);
  c.IncomingColour = GetWord(d + 85);
  c.NoticeColour = GetWord(d + 87);
  c.WhoListColour = GetWord(d + 89);
  c.HelpColour = GetWord(d + 91);
  c.PrivateMessageLevel = GetWord(d + 95);
  c.ChangeChannelLevel = GetWord(d + 97);
  c.ShowLogonsLevel = GetWord(d + 101);
  c.DisturbLevel = GetWord(d + 103);
  c.ExchangeType = d[109];
  return c;
}

std::vector<uint8_t> ChatConfig::Encode() const {
  std::vector<uint8_t> b(kSize, 0);
  PutPascalText(&b[kChatDirectoryAt], 80, ChatDirectory);
  PutWord(&b[83], NormalColour);
  PutWord(&b[85], IncomingColour);
  PutWord(&b[87], NoticeColour);
  PutWord(&b[89], WhoListColour);
  PutWord(&b[91], HelpColour);
  PutWord(&b[95], PrivateMessageLevel);
  PutWord(&b[97], ChangeChannelLevel);
  PutWord(&b[101], ShowLogonsLevel);
  PutWord(&b[103], DisturbLevel);
  b[109] = ExchangeType;
  return b;
}

}  // namespace tvx
