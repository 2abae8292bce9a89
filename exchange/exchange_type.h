// The exchange type of TXCONFIG.CFG: how the nodes hand each other their traffic.
// Any other value is refused ("DDE Type not supported").
#pragma once
#include <cstdint>

namespace tvx {

constexpr uint8_t kExchangeFiles = 0;         // mailbox files in the chat directory
constexpr uint8_t kExchangeCommonMemory = 3;  // each node's area in the board's common memory

inline bool ExchangeTypeKnown(uint8_t type) {
  return type == kExchangeFiles || type == kExchangeCommonMemory;
}

}  // namespace tvx
