/*
 * Turns the configured exchange type into the object that carries a node's traffic; a value other
 * than the two handled here gives null.
 */
#include "exchange/transport.h"

#include "exchange/common_transport.h"
#include "exchange/exchange_type.h"
#include "exchange/file_transport.h"

namespace tvx {

std::unique_ptr<Transport> MakeTransport(uint8_t exchangeType, NodeExchange& exchange) {
  switch (exchangeType) {
    case kExchangeFiles: return std::make_unique<FileTransport>(exchange);
    case kExchangeCommonMemory: return std::make_unique<CommonTransport>(exchange);
    default: return nullptr;
  }
}

}  // namespace tvx
