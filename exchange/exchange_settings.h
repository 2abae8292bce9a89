// How a node's exchange shows what comes in and keeps what is said: read once at start-up
// and held by the exchange and the notices by const reference.
#pragma once
#include <cstdint>

#include "exchange/channel_history.h"

namespace tvx {

struct ExchangeColours {
  uint16_t Normal = 7, Incoming = 7, Notice = 7;
};

struct ExchangeSettings {
  ExchangeColours Colours;
  // Lines shown on entering a channel; 0 keeps none and shows none.
  int HistoryLines = kHistoryLinesDefault;
};

// For an exchange nobody configured.
const ExchangeSettings& DefaultExchangeSettings();

}  // namespace tvx
