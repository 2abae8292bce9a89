// Exchange type 3: the board's common memory, checked and mapped before any shared
// file is opened.
#include <cstdlib>

#include "platform/common_pool.h"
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
  Exchange.Waits.NowMs = PoolNowMs;
  Exchange.Waits.Pause = PoolPause;
  Exchange.CallerTypingNow = [this] { return Editor.CallerTyping; };
  Exchange.Waits.WhileWaiting = [this] { Exchange.DrainWhileWaiting(); };
}

}  // namespace tvx
