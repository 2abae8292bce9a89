// Exchange type 3: the board's common memory, checked and mapped before any shared
// file is opened.
#include "exchange/exchange_type.h"
#include "platform/common_pool.h"
#include "platform/monotonic_clock.h"
#include "platform/node_bell.h"
#include "session/door.h"
#include "sysop/multitasker.h"

namespace tvx {

void Door::OpenCommonMemory() {
  if (settings_.Config.ExchangeType != kExchangeCommonMemory) return;
  if (settings_.MultitaskerKind != kDesqView) FatalError("DesqView Not loaded");
  size_t size = 0;
  std::string why;
  if (!PoolSizeFromText(environment_.CommonSize.c_str(), PoolSizeFor(kCommonAreaSize), size, why))
    FatalError(why);
  if (!pool_.Open(environment_.Common, size)) FatalError(pool_.FailureText());
  // Left by an earlier setting: no start will ever find room in it, whatever is free.
  if (pool_.DataSize() < PoolSizeFor(kCommonAreaSize) - kCommonPoolHeaderSize)
    FatalError(pool_.ObjectPath() + " is too small for one node's area: stop every node and " +
               "remove it; it is made again at TOLVEX_COMMON_SIZE");
  if (pool_.LargestBlock() < kCommonAreaSize) FatalError("Not enough common memory for DV DDE");
  exchange_.Pool = &pool_;
  exchange_.RingNode = [this](uint16_t node) { bell_.Ring(node); };
  exchange_.Waits.NowMs = MonotonicMs;
  exchange_.Waits.Pause = PoolPause;
  exchange_.Waits.Holder = PoolProcessId();
  exchange_.Waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
  exchange_.CallerTypingNow = [this] { return editor_.CallerTyping; };
  exchange_.Waits.WhileWaiting = [this] { exchange_.DrainWhileWaiting(); };
}

void Door::OpenNodeBell() {
  // Under the run lock, so a socket left on this number is a dead node's. Without a
  // bell of its own the node goes on polling its area.
  if (bell_.Open(settings_.Config.ChatDirectory + "TVXBELL"))
    bell_.Listen(settings_.Node.NodeNumber);
}

}  // namespace tvx
