// Keeps the sequences a caller's terminal sends for its arrow, function and editing
// keys out of what the caller typed.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// CSI (ESC [ ... final) and SS3 (ESC O x) make no key. ESC alone is the ESC key once the
// next byte shows it starts no sequence, or nothing follows it in time (Timeout).
class EscapeFilter {
 public:
  // One byte from the line; the keys it lets go (none, one, or ESC and the byte) are
  // appended to `keys`.
  void Feed(uint8_t in, std::string& keys);
  // Nothing more came in time: a pending ESC is the ESC key, a sequence cut short is
  // dropped.
  void Timeout(std::string& keys);
  // Bytes are held for what follows them.
  bool Pending() const { return state_ != State::Plain; }

 private:
  enum class State { Plain, Escape, Csi, Ss3 };
  State state_ = State::Plain;
  size_t csiLength_ = 0;
};

}  // namespace tvx
