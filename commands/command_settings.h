// What the commands and the line editor go by: read once at start-up (TXCONFIG.CFG,
// CONFIG.RA, the drop files, the environment) and never changed after.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

struct CommandSettings {
  uint16_t NormalColour = 7, WhoListColour = 7, HelpColour = 7;
  uint16_t PrivateMessageLevel = 0, ChangeChannelLevel = 0, ShowLogonsLevel = 0, DisturbLevel = 0;
  uint16_t TopicLevel = 0;  // to set a channel's topic (TOLVEX_TOPIC_LEVEL)
  std::string SysopName;
  bool HideSysop = false;
  std::string TextFilesPath;
  uint16_t CallerSecurity = 0;
  std::string VersionText;
  uint16_t DropFileBaud = 0;  // the Baud of EXITINFO.BBS
  // The editor wraps a line past this: the rest of a message's line is the sender's name.
  uint16_t LineLength = 72;
};

}  // namespace tvx
