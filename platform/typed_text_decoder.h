// Typed text from a caller whose terminal may speak UTF-8 or the PC's own set: a
// sequence that is sound UTF-8 is one character, every other byte is a PC byte.
// Bytes in, keys out, with no I/O.
#pragma once
#include <cstdint>
#include <string>

#include "platform/utf8_codec.h"

namespace tvx {

// A PC caller's letters above 127 are mostly lone bytes from 128 to 191 (accented
// letters), which never start a sequence; a box or Greek byte (192 up) followed by such
// letters could read as UTF-8, which typed text hardly ever holds.
class TypedTextDecoder {
 public:
  // One byte in; the keys it completes (none, or those of a sequence it broke off) are
  // appended to `keys`.
  void Feed(uint8_t in, std::string& keys);
  // The start of a sequence that nothing has completed: PC bytes after all.
  void Release(std::string& keys);
  bool Holding() const { return !held_.empty(); }

 private:
  std::string held_;  // the sequence under way, as it came
  size_t length_ = 0;
};

}  // namespace tvx
