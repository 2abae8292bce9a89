// Where a finished line goes: chat text to the channel, or a slash command.
#pragma once
#include <string>

namespace tvx {

class ChatCommands;

void DispatchLine(const std::string& line, ChatCommands& commands);

}  // namespace tvx
