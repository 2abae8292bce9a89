#include "exchange/board_pool.h"

#include "exchange/common_area.h"
#include "exchange/exchange_type.h"
#include "exchange/node_exchange.h"
#include "platform/common_pool.h"
#include "platform/monotonic_clock.h"
#include "platform/node_bell.h"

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

namespace {

// The node's exchange carries its traffic through `pool`, with this machine's clock,
// pauses and process checks for a busy area; `ring` tells another node that its area
// was given something (none: the others are given no word, and poll for this node).
void UseBoardPool(NodeExchange& exchange, CommonPool& pool, std::function<void(uint16_t)> ring,
                  std::function<bool()> callerTyping) {
  CommonMemoryUse common;
  common.Pool = &pool;
  common.RingNode = std::move(ring);
  common.Waits.NowMs = MonotonicMs;
  common.Waits.Pause = PoolPause;
  common.Waits.Holder = PoolProcessId();
  common.Waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
  common.Waits.WhileWaiting = [&exchange] { exchange.DrainWhileWaiting(); };
  exchange.UseCommonMemory(std::move(common), std::move(callerTyping));
}

}  // namespace

std::string OpenBoardMedium(uint8_t type, bool memoryShared, const std::string& name,
                            const std::string& sizeText, const std::string& chatDirectory,
                            CommonPool& pool, NodeBell& bell) {
  if (type != kExchangeCommonMemory) return std::string();
  if (!memoryShared) return "DesqView Not loaded";
  std::string why = OpenBoardPool(pool, name, sizeText);
  if (!why.empty()) return why;
  if (pool.LargestBlock() < kCommonAreaSize) return "Not enough common memory for DV DDE";
  // Without a bell the others are given no word, and poll for this program's nodes.
  bell.Open(chatDirectory + "TVXBELL");
  return std::string();
}

bool JoinBoardMedium(NodeExchange& exchange, uint16_t node, CommonPool& pool, NodeBell& bell,
                     std::function<bool()> callerTyping) {
  if (pool.IsOpen()) {
    // The bell first: the area is marked as a ringer's only when the others' bells can
    // be reached, and they then need not poll for its lines.
    std::function<void(uint16_t)> ring;
    if (bell.IsOpen()) ring = [&bell](uint16_t to) { bell.Ring(to); };
    UseBoardPool(exchange, pool, std::move(ring), std::move(callerTyping));
  }
  if (!exchange.OpenExchange()) return false;
  // Without a bell of its own the node goes on polling its area.
  if (exchange.WordByBell()) bell.Listen(node);
  return true;
}

}  // namespace tvx
