// Exchange type 3: the board's common memory, checked and mapped before any shared
// file is opened.
#include "exchange/board_pool.h"
#include "exchange/common_area.h"
#include "exchange/exchange_type.h"
#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "session/door.h"
#include "sysop/multitasker.h"

namespace tvx {

void Door::OpenCommonMemory() {
  if (settings_.Config.ExchangeType != kExchangeCommonMemory) return;
  if (settings_.MultitaskerKind != kDesqView) FatalError("DesqView Not loaded");
  const std::string why = OpenBoardPool(pool_, environment_.Common, environment_.CommonSize);
  if (!why.empty()) FatalError(why);
  if (pool_.LargestBlock() < kCommonAreaSize) FatalError("Not enough common memory for DV DDE");
  UseBoardPool(exchange_, pool_, [this](uint16_t node) { bell_.Ring(node); });
  exchange_.CallerTypingNow = [this] { return editor_.CallerTyping; };
}

void Door::OpenNodeBell() {
  // Under the run lock, so a socket left on this number is a dead node's. Without a
  // bell of its own the node goes on polling its area.
  if (bell_.Open(settings_.Config.ChatDirectory + "TVXBELL"))
    bell_.Listen(settings_.Node.NodeNumber);
}

}  // namespace tvx
