/*
 * Logs trouble once per node until Clear.
 */
#include "exchange/delivery_trouble.h"

namespace tvx {

void DeliveryTrouble::Report(uint16_t node, const std::string& text, const LogSink& log) {
  if (told_[Slot(node)]) return;
  // Set even when log is empty.
  told_[Slot(node)] = true;
  if (log) log(text);
}

}  // namespace tvx
