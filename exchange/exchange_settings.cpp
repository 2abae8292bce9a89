/*
 * Hands out one shared default settings object, static so references outlive the call.
 */
#include "exchange/exchange_settings.h"

namespace tvx {

const ExchangeSettings& DefaultExchangeSettings() {
  static const ExchangeSettings kDefaults;
  return kDefaults;
}

}  // namespace tvx
