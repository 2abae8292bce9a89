// TXCONFIG.CFG: the door's own settings, one 120-byte record.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

struct ChatConfig {
  static constexpr size_t kSize = 120;
  std::string ChatDirectory;  // a prefix: "" or ending in "/"
  uint16_t NormalColour = 7, IncomingColour = 7, NoticeColour = 7, WhoListColour = 7,
           HelpColour = 7;
  uint16_t PrivateMessageLevel = 0, ChangeChannelLevel = 0, ShowLogonsLevel = 0, DisturbLevel = 0;
  uint8_t ExchangeType = 0;

  static ChatConfig Decode(const uint8_t* data);
};

}  // namespace tvx
