// USERON.BBS: one record per line of the board, written by the BBS.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx {

struct UserOnRecord {
  static constexpr size_t kSize = 67;
  std::string Name;  // up to 35
  uint8_t Line = 0;
  uint16_t Baud = 0;
  std::string City;  // up to 25
  uint8_t DoNotDisturb = 0;
  uint8_t Status = 0;

  static UserOnRecord Decode(const uint8_t* data);
  // Encodes into a whole record; bytes beyond each text's length are zero.
  std::array<uint8_t, kSize> Encode() const;
};

// The name of a Status value; values above 5 show as "Unknown".
std::string StatusName(uint8_t status);

}  // namespace tvx
