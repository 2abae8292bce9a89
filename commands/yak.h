// /y: one-to-one yak, every keystroke straight to the partner's yak mailbox.
#pragma once
#include <cstdint>

namespace tvx {

struct CommandContext;

// A key the caller typed in yak: to the partner, ESC ends the yak.
void YakKeystroke(CommandContext& c, uint8_t ch);

}  // namespace tvx
