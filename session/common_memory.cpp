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
  if (Config.ExchangeType != kExchangeCommonMemory) return;
  if (MultitaskerKind != kDesqView) FatalError("DesqView Not loaded");
  size_t size = 0;
  std::string why;
  if (!PoolSizeFromText(environment_.CommonSize.c_str(), PoolSizeFor(kCommonAreaSize), size, why))
    FatalError(why);
  if (!Pool.Open(environment_.Common, size)) FatalError(Pool.FailureText());
  // Left by an earlier setting: no start will ever find room in it, whatever is free.
  if (Pool.DataSize() < PoolSizeFor(kCommonAreaSize) - kCommonPoolHeaderSize)
    FatalError(Pool.ObjectPath() + " is too small for one node's area: stop every node and " +
               "remove it; it is made again at TOLVEX_COMMON_SIZE");
  if (Pool.LargestBlock() < kCommonAreaSize) FatalError("Not enough common memory for DV DDE");
  Exchange.Pool = &Pool;
  Exchange.RingNode = [this](uint16_t node) { Bell.Ring(node); };
  Exchange.Waits.NowMs = MonotonicMs;
  Exchange.Waits.Pause = PoolPause;
  Exchange.Waits.Holder = PoolProcessId();
  Exchange.Waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
  Exchange.CallerTypingNow = [this] { return Editor.CallerTyping; };
  Exchange.Waits.WhileWaiting = [this] { Exchange.DrainWhileWaiting(); };
}

void Door::OpenNodeBell() {
  // Under the run lock, so a socket left on this number is a dead node's. Without a
  // bell of its own the node goes on polling its area.
  if (Bell.Open(Config.ChatDirectory + "TVXBELL")) Bell.Listen(Self.NodeNumber);
}

}  // namespace tvx
