// /q: the caller leaves the chat, the same ending as the sysop's exit key.
#include "commands/command_rows.h"

namespace tvx {

namespace {
void QuitChat(CommandContext& c, const LineArgument&) {
  c.LeaveChat();
}
}  // namespace

constexpr CommandRow kQuitChatRow{
    WordMatch::Whole, {"Q", "QUIT"}, ArgumentForm::None, kEveryCaller, QuitChat};

}  // namespace tvx
