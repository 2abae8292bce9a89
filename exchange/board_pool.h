// What a program that runs nodes (the door, the IRC link) opens once for their traffic
// and hands to each node's exchange: for exchange type 3 the board's common memory and
// the bell.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tvx {

class CommonPool;
class NodeBell;
class NodeExchange;

// Opens the pool that TOLVEX_COMMON names (`name`), made at TOLVEX_COMMON_SIZE
// (`sizeText`) when it is new; "" when it is open and can hold a node's area, else why not.
std::string OpenBoardPool(CommonPool& pool, const std::string& name, const std::string& sizeText);

// What a program that runs nodes opens once, before any shared file, for the traffic of
// exchange type `type` beyond the chat directory's files. For common memory: a machine
// whose programs share it (`memoryShared`), the board's pool (`name`, `sizeText` as for
// OpenBoardPool) open with room for a node's area, and the bell in `chatDirectory` when
// it can be opened. "" when ready (nothing is needed for the files), else the fatal text.
std::string OpenBoardMedium(uint8_t type, bool memoryShared, const std::string& name,
                            const std::string& sizeText, const std::string& chatDirectory,
                            CommonPool& pool, NodeBell& bell);

// Start-up of node `node`, before it registers: its exchange carries its traffic over what
// OpenBoardMedium opened and takes it in (the leftover mailbox gone, or its own area taken
// and its bell listened on). False when the pool has no room left for its area.
bool JoinBoardMedium(NodeExchange& exchange, uint16_t node, CommonPool& pool, NodeBell& bell,
                     std::function<bool()> callerTyping = nullptr);

}  // namespace tvx
