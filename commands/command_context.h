// What the commands reach of the door: its settings and the pieces that do the work.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tvx {

class DoorIo;
class TimeLimits;
class NodeTables;
class NodeExchange;
class BoardNotices;
class LogonWatch;
class LineEditor;
struct NodeIdentity;

// Read once at start-up from TXCONFIG.CFG, CONFIG.RA and the drop files.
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
};

struct CommandContext {
  const NodeIdentity& Self;
  const CommandSettings& Settings;
  DoorIo& Io;
  TimeLimits& Limits;
  NodeTables& Tables;
  NodeExchange& Exchange;
  BoardNotices& Notices;
  LogonWatch& Logons;
  LineEditor& Editor;
  std::function<void(char tag, const std::string& text)> WriteLogLine;
  std::function<void()> LeaveChat;
  // Before each line of a display file: the minute warnings still come.
  std::function<void()> BetweenDisplayLines;
};

}  // namespace tvx
