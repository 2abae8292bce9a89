/*
 * Builds the transport matching a node's exchange type and hands its ownership to the caller.
 */
#include "exchange/transport.h"

#include "exchange/common_transport.h"
#include "exchange/exchange_type.h"
#include "exchange/file_transport.h"

namespace tvx {

std::unique_ptr<Transport> MakeTransport(uint8_t exchangeType, const TransportGround& ground) {
  switch (exchangeType) {
    case kExchangeFiles: return std::make_unique<FileTransport>(ground);
    case kExchangeCommonMemory: return std::make_unique<CommonTransport>(ground);
    // No fallback is made, so callers must test for null before Open.
    default: return nullptr;
  }
}

}  // namespace tvx
