// Local keyboard bytes: whatever arrives, each key is a PC code, an extended key is
// 0 and a scan code, the result does not depend on how the bytes were split, and a
// timeout leaves nothing pending.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::vector<int> Drain(tvx::KeyDecoder& decoder) {
  std::vector<int> keys;
  for (int k = decoder.ReadKey(); k >= 0; k = decoder.ReadKey()) keys.push_back(k);
  return keys;
}

void CheckKeys(const std::vector<int>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    tvx::FuzzCheck(keys[i] >= 0 && keys[i] <= 255, "key outside 0-255");
    if (keys[i] == 0) {
      tvx::FuzzCheck(i + 1 < keys.size(), "extended key without its scan code");
      tvx::FuzzCheck(keys[i + 1] > 0, "scan code 0");
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  uint8_t split = in.Byte();
  std::string bytes = in.Rest();

  tvx::KeyDecoder whole;
  whole.Feed(bytes);
  std::vector<int> early = Drain(whole);
  whole.Timeout();
  tvx::FuzzCheck(!whole.Pending(), "bytes pending after the timeout");
  std::vector<int> keys = early;
  for (int k : Drain(whole)) keys.push_back(k);
  CheckKeys(keys);

  // The same bytes in pieces of 1 to 8 bytes, keys read between the pieces.
  tvx::KeyDecoder pieces;
  std::vector<int> pieceKeys;
  uint32_t state = split | 1u;
  for (size_t at = 0; at < bytes.size();) {
    state = state * 1103515245u + 12345u;
    size_t n = 1 + (state >> 16) % 8;
    pieces.Feed(bytes.substr(at, n));
    at += n;
    for (int k : Drain(pieces)) pieceKeys.push_back(k);
  }
  pieces.Timeout();
  for (int k : Drain(pieces)) pieceKeys.push_back(k);
  tvx::FuzzCheck(pieceKeys == keys, "keys depend on how the bytes were split");

  // Without ESC every byte is a key of its own, at once.
  if (bytes.find('\x1b') == std::string::npos) {
    std::vector<int> expected;
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      if (b == 0) {
        expected.push_back(0);
        expected.push_back(3);
      } else {
        expected.push_back(b == 0x7F ? 8 : b);
      }
    }
    tvx::FuzzCheck(early == expected, "plain bytes not passed as keys");
  }
  return 0;
}
