// CHANnn.HST: the last lines said in a channel, one record each, oldest first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace tvx {

struct HistoryLine {
  static constexpr size_t kSize = 123;
  // When it was said, in the board's local time, packed as DOS keeps dates and times.
  uint16_t DosDate = 0;
  uint16_t DosTime = 0;
  uint16_t FromNode = 0;  // 1-99; anything else is not a line
  std::string FromName;   // up to 35
  std::string Text;       // up to 80

  static HistoryLine Decode(const uint8_t* data);
  std::array<uint8_t, kSize> Encode() const;

  void SetTime(const std::tm& t);
  int Hour() const { return (DosTime >> 11) & 0x1f; }
  int Minute() const { return (DosTime >> 5) & 0x3f; }
};

}  // namespace tvx
