// Exchange type 3: the board's common memory, opened once by a program that runs nodes
// (the door, the IRC link) and handed to each node's exchange.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tvx {

class CommonPool;
class NodeExchange;

// Opens the pool that TOLVEX_COMMON names (`name`), made at TOLVEX_COMMON_SIZE
// (`sizeText`) when it is new; "" when it is open and can hold a node's area, else why not.
std::string OpenBoardPool(CommonPool& pool, const std::string& name, const std::string& sizeText);

// The node's exchange carries its traffic through `pool`, with this machine's clock,
// pauses and process checks for a busy area; `ring` tells another node that its area
// was given something (none: the others are given no word, and poll for this node).
void UseBoardPool(NodeExchange& exchange, CommonPool& pool, std::function<void(uint16_t)> ring);

}  // namespace tvx
