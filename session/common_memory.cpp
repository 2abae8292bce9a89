// Exchange type 3: the board's common memory, checked and mapped before any shared
// file is opened.
#include <cstdlib>

#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "session/door.h"
#include "sysop/multitasker.h"

namespace tvx {

void Door::OpenCommonMemory() {
  if (Config.ExchangeType != 3) return;
  if (MultitaskerKind != kDesqView) FatalError("DesqView Not loaded");
  size_t size = 0;
  std::string why;
  if (!PoolSizeFromText(std::getenv("TOLVEX_COMMON_SIZE"), size, why))
    FatalError("TOLVEX_COMMON_SIZE: " + why);
  if (!Pool.Open(std::getenv("TOLVEX_COMMON"), size)) FatalError(Pool.FailureText());
  if (Pool.LargestBlock() < kCommonAreaSize) FatalError("Not enough common memory for DV DDE");
  Exchange.Pool = &Pool;
  // Without a bell of its own the node goes on polling its area.
  Bell.Listen(std::getenv("TOLVEX_COMMON"), Self.NodeNumber);
  Exchange.RingNode = [this](uint16_t node) { Bell.Ring(node); };
  Exchange.Waits.NowMs = PoolNowMs;
  Exchange.Waits.Pause = PoolPause;
  Exchange.CallerTypingNow = [this] { return Editor.CallerTyping; };
  Exchange.Waits.WhileWaiting = [this] { Exchange.DrainWhileWaiting(); };
}

}  // namespace tvx
