// Another node's file that this node cannot write: the line is not delivered, the
// board's log is told, and the session goes on.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "exchange/node_tables.h"

namespace tvx {

using LogSink = std::function<void(const std::string& text)>;

// Told once per spell, not once per line: a chatty caller and a broken node must
// not fill the log. A delivery that works again ends the spell.
class DeliveryTrouble {
 public:
  void Report(uint16_t node, const std::string& text, const LogSink& log);
  void Clear(uint16_t node) { told_[Slot(node)] = false; }

 private:
  static size_t Slot(uint16_t node) { return node <= kMaxNodes ? node : 0; }
  std::array<bool, kMaxNodes + 1> told_{};
};

}  // namespace tvx
