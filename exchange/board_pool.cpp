/*
 * Opens the board's shared pool and connects a node's exchange to it. OpenBoardPool comes first
 * and gives an empty string on success; UseBoardPool then fills in the exchange's hooks. The
 * exchange keeps the pool's address, so the pool must outlive its use there.
 */
#include "exchange/board_pool.h"

#include "exchange/common_area.h"
#include "exchange/node_exchange.h"
#include "platform/common_pool.h"
#include "platform/monotonic_clock.h"

namespace tvx {

std::string OpenBoardPool(CommonPool& pool, const std::string& name, const std::string& sizeText) {
  if (name.empty())
    return "exchange type 3 needs TOLVEX_COMMON, the name of the board's common memory";
  size_t size = 0;
  std::string why;
  if (!PoolSizeFromText(sizeText.c_str(), PoolSizeFor(kCommonAreaSize), size, why)) return why;
  if (!pool.Open(name, size)) return pool.FailureText();
  // Left by an earlier setting: no start will ever find room in it, whatever is free.
  if (pool.DataSize() < PoolSizeFor(kCommonAreaSize) - kCommonPoolHeaderSize)
    return pool.ObjectPath() + " is too small for one node's area: stop every node and " +
           "remove it; it is made again at TOLVEX_COMMON_SIZE";
  return std::string();
}

void UseBoardPool(NodeExchange& exchange, CommonPool& pool, std::function<void(uint16_t)> ring) {
  exchange.Pool = &pool;
  exchange.RingNode = std::move(ring);
  // Without a clock, a lock on a busy area is tried once and given up.
  exchange.Waits.NowMs = MonotonicMs;
  exchange.Waits.Pause = PoolPause;
  exchange.Waits.Holder = PoolProcessId();
  exchange.Waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
  // Holds the exchange by reference, so it must stay where it is while Waits is in use.
  exchange.Waits.WhileWaiting = [&exchange] { exchange.DrainWhileWaiting(); };
}

}  // namespace tvx
