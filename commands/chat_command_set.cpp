/*
 * Passes leaving and channel text straight on to the context's callback and exchange.
 */
#include "commands/chat_command_set.h"

#include "exchange/node_exchange.h"

namespace tvx {

void ChatCommandSet::LeaveChat() {
  c_.LeaveChat();
}

void ChatCommandSet::BroadcastToChannel(const std::string& text) {
  c_.Exchange.BroadcastToChannel(text);
}

}  // namespace tvx
