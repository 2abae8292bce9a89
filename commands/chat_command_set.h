// The caller's slash commands and yak keystrokes, each in the file of its concept:
// who_list, info_screens, private_message, yak, channels_and_toggles.
#pragma once
#include "commands/chat_commands.h"
#include "commands/command_context.h"

namespace tvx {

class ChatCommandSet : public ChatCommands {
 public:
  explicit ChatCommandSet(CommandContext context) : c_(std::move(context)) {}

  void LeaveChat() override;
  void ShowHelp() override;
  void ShowWhoList() override;
  void SendPrivateMessage(const std::string& arg) override;
  void ToggleIgnore(const std::string& arg) override;
  void ShowTimeLeft() override;
  void ChangeChannel(const std::string& arg) override;
  void ToggleNoiseFilter() override;
  void ToggleShowLogons() override;
  void ShowInfo() override;
  void RequestYak(const std::string& arg) override;
  void YakKeystroke(uint8_t ch) override;
  void BroadcastToChannel(const std::string& text) override;
  void QuitYak();

 private:
  CommandContext c_;
};

}  // namespace tvx
