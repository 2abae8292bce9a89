// What the commands reach of the door: its settings and the pieces that do the work.
#pragma once
#include <functional>
#include <string>

#include "commands/command_settings.h"

namespace tvx {

class DoorIo;
class TimeLimits;
class NodeTables;
class NodeExchange;
class BoardNotices;
class LogonWatch;
class CallerChatState;
struct NodeIdentity;

struct CommandContext {
  const NodeIdentity& Self;
  const CommandSettings& Settings;
  DoorIo& Io;
  TimeLimits& Limits;
  NodeTables& Tables;
  NodeExchange& Exchange;
  BoardNotices& Notices;
  LogonWatch& Logons;
  CallerChatState& Chat;
  std::function<void(char tag, const std::string& text)> WriteLogLine;
  std::function<void()> LeaveChat;
  // The caller's line under way is dropped (leaving yak).
  std::function<void()> ClearInputLine;
  // Before each line of a display file: the minute warnings still come.
  std::function<void()> BetweenDisplayLines;
};

}  // namespace tvx
