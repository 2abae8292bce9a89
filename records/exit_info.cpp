/*
 * Reads single fields straight out of the raw record on each call, and builds such a record from
 * plain values. The accessors change nothing, so the bytes stay fit for writing back.
 * EncodeExitInfo is their mirror: an offset or width changed on one side must change on the other.
 */
#include "records/exit_info.h"

#include "records/pascal_text.h"

namespace tvx {

uint16_t ExitInfoRecord::Baud() const {
  return GetWord(&Bytes[0]);
}
int32_t ExitInfoRecord::TotalCalls() const {
  // Stored as an unsigned long and cast back, so a count of -1 survives the trip through FF FF FF
  // FF.
  return static_cast<int32_t>(GetLong(&Bytes[2]));
}
std::string ExitInfoRecord::LastCaller() const {
  return GetPascalText(&Bytes[6], 35);
}
std::string ExitInfoRecord::UserName() const {
  // A text of 35 takes 36 bytes with its length byte: 241 to 276, with Location following at 277.
  return GetPascalText(&Bytes[241], 35);
}
std::string ExitInfoRecord::Location() const {
  return GetPascalText(&Bytes[277], 25);
}
std::string ExitInfoRecord::DataPhone() const {
  return GetPascalText(&Bytes[319], 12);
}
std::string ExitInfoRecord::VoicePhone() const {
  return GetPascalText(&Bytes[332], 12);
}
std::string ExitInfoRecord::LastTime() const {
  return GetPascalText(&Bytes[345], 5);
}
std::string ExitInfoRecord::LastDate() const {
  return GetPascalText(&Bytes[351], 8);
}
uint8_t ExitInfoRecord::Attribute() const {
  return Bytes[360];
}
uint16_t ExitInfoRecord::NetmailCredit() const {
  return GetWord(&Bytes[365]);
}
uint16_t ExitInfoRecord::MsgsPosted() const {
  return GetWord(&Bytes[369]);
}
uint16_t ExitInfoRecord::HighRead() const {
  return GetWord(&Bytes[371]);
}
uint16_t ExitInfoRecord::Security() const {
  return GetWord(&Bytes[373]);
}
uint16_t ExitInfoRecord::TimesCalled() const {
  return GetWord(&Bytes[375]);
}
uint16_t ExitInfoRecord::Uploads() const {
  return GetWord(&Bytes[377]);
}
uint16_t ExitInfoRecord::Downloads() const {
  return GetWord(&Bytes[379]);
}
uint16_t ExitInfoRecord::UploadK() const {
  return GetWord(&Bytes[381]);
}
uint16_t ExitInfoRecord::DownloadK() const {
  return GetWord(&Bytes[383]);
}
uint8_t ExitInfoRecord::Attribute2() const {
  return Bytes[392];
}
uint16_t ExitInfoRecord::TimeLeft() const {
  return GetWord(&Bytes[435]);
}
std::string ExitInfoRecord::Handle() const {
  // Read by its length byte alone, up to 255 characters, though EncodeExitInfo writes at most 35
  // here.
  return OpenText(Bytes.data(), kSize, 929);
}
std::string ExitInfoRecord::FirstDate() const {
  return OpenText(Bytes.data(), kSize, 1046);
}

// Starts from a zeroed record, so it suits making a new one; encoding fields taken from an
// existing record would lose the bytes no field covers.
std::vector<uint8_t> EncodeExitInfo(const ExitInfoFields& f) {
  std::vector<uint8_t> b(ExitInfoRecord::kSize, 0);
  PutWord(&b[0], f.Baud);
  PutLong(&b[2], static_cast<uint32_t>(f.TotalCalls));
  PutPascalText(&b[6], 35, f.LastCaller);
  PutPascalText(&b[241], 35, f.UserName);
  PutPascalText(&b[277], 25, f.Location);
  PutPascalText(&b[319], 12, f.DataPhone);
  PutPascalText(&b[332], 12, f.VoicePhone);
  PutPascalText(&b[345], 5, f.LastTime);
  PutPascalText(&b[351], 8, f.LastDate);
  // Bit 8 is the one AnsiMode tests; the byte's other bits stay clear.
  b[360] = f.Ansi ? 8 : 0;
  PutWord(&b[365], f.NetmailCredit);
  PutWord(&b[369], f.MsgsPosted);
  PutWord(&b[371], f.HighRead);
  PutWord(&b[373], f.Security);
  PutWord(&b[375], f.TimesCalled);
  PutWord(&b[377], f.Uploads);
  PutWord(&b[379], f.Downloads);
  PutWord(&b[381], f.UploadK);
  PutWord(&b[383], f.DownloadK);
  // Bit 2 of the second attribute byte is what AvatarMode tests, apart from the ANSI bit, so both
  // modes can be set at once.
  b[392] = f.Avatar ? 2 : 0;
  PutWord(&b[435], f.TimeLeft);
  PutPascalText(&b[929], 35, f.Handle);
  PutPascalText(&b[1046], 8, f.FirstDate);
  return b;
}

}  // namespace tvx
