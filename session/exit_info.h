// EXITINFO.BBS: the caller's drop file, read at start and written back unchanged.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace tvx {

// The raw bytes are the only state, so fields without an accessor survive the write-back too. A
// logon by hand leaves them all zero.
struct ExitInfoRecord {
  static constexpr size_t kSize = 1493;
  std::array<uint8_t, kSize> Bytes{};  // kept whole for the write-back

  uint16_t Baud() const;
  int32_t TotalCalls() const;
  std::string LastCaller() const;
  std::string UserName() const;
  std::string Location() const;
  std::string DataPhone() const;
  std::string VoicePhone() const;
  std::string LastTime() const;
  std::string LastDate() const;
  uint8_t Attribute() const;
  uint16_t NetmailCredit() const;
  uint16_t MsgsPosted() const;
  uint16_t HighRead() const;
  uint16_t Security() const;
  uint16_t TimesCalled() const;
  uint16_t Uploads() const;
  uint16_t Downloads() const;
  uint16_t UploadK() const;
  uint16_t DownloadK() const;
  uint8_t Attribute2() const;
  uint16_t TimeLeft() const;
  std::string Handle() const;
  std::string FirstDate() const;
  // Bit 3 of the first attribute byte: 0x0A has it set, 0x07 does not.
  bool AnsiMode() const { return (Attribute() & 8) != 0; }
  // Bit 1 of the second attribute byte, not of the one that holds the ANSI flag.
  bool AvatarMode() const { return (Attribute2() & 2) != 0; }
};

}  // namespace tvx
