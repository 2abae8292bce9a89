// TXCONFIG.CFG: the door's own settings, one 120-byte record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct ChatConfig {
  static constexpr size_t kSize = 120;
  static constexpr size_t kChatDirectoryAt = 2;
  // Decoded: a prefix, "" or ending in "/"; encoded as it stands.
  std::string ChatDirectory;
  uint16_t NormalColour = 7, IncomingColour = 7, NoticeColour = 7, WhoListColour = 7,
           HelpColour = 7;
  uint16_t PrivateMessageLevel = 0, ChangeChannelLevel = 0, ShowLogonsLevel = 0, DisturbLevel = 0;
  uint8_t ExchangeType = 0;

  static ChatConfig Decode(const uint8_t* data);
  // kSize bytes; those of no field are zero.
  std::vector<uint8_t> Encode() const;
};

}  // namespace tvx
