// EXITINFO.BBS: the caller's drop file, read at start and written back unchanged.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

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
  bool AnsiMode() const { return (Attribute() & 8) != 0; }
  bool AvatarMode() const { return (Attribute2() & 2) != 0; }
};

// What a BBS leaves in the record for a caller; the values are the demo board's caller.
struct ExitInfoFields {
  uint16_t Baud = 2400;  // 0: a local logon
  int32_t TotalCalls = 1234;
  std::string LastCaller = "Previous Caller";
  std::string UserName;
  std::string Location = "Springfield";
  std::string DataPhone = "555-0100";
  std::string VoicePhone = "555-0199";
  std::string LastTime = "12:34";
  std::string LastDate = "07-17-91";
  bool Ansi = true;
  bool Avatar = false;
  uint16_t NetmailCredit = 5, MsgsPosted = 42, HighRead = 300;
  uint16_t Security = 100;
  uint16_t TimesCalled = 17, Uploads = 3, Downloads = 9, UploadK = 120, DownloadK = 450;
  uint16_t TimeLeft = 60;
  std::string Handle = "Caller";
  std::string FirstDate = "01-02-90";
};

// kSize bytes at the offsets the accessors read; every other byte zero.
std::vector<uint8_t> EncodeExitInfo(const ExitInfoFields& fields);

}  // namespace tvx
