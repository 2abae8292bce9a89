// The operations the caller's slash commands and yak keystrokes reach.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

class ChatCommands {
 public:
  virtual ~ChatCommands() = default;
  virtual void LeaveChat() = 0;
  virtual void ShowHelp() = 0;
  virtual void ShowWhoList() = 0;
  virtual void SendPrivateMessage(const std::string& arg) = 0;
  virtual void ToggleIgnore(const std::string& arg) = 0;
  virtual void ShowTimeLeft() = 0;
  virtual void ChangeChannel(const std::string& arg) = 0;
  virtual void ToggleNoiseFilter() = 0;
  virtual void ToggleShowLogons() = 0;
  virtual void ShowInfo() = 0;
  virtual void RequestYak(const std::string& arg) = 0;
  virtual void YakKeystroke(uint8_t ch) = 0;
  // A line that is not a command: chat text for the channel.
  virtual void BroadcastToChannel(const std::string& text) = 0;
};

}  // namespace tvx
