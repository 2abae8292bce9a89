/*
 * Decodes the board's and the chat's binary records by fixed byte offsets. The two Decode
 * functions copy the wanted fields out of a raw buffer once, putting directories into a form that
 * file names can be appended to. ExitInfoRecord keeps its bytes instead and reads a field afresh
 * at each call. Both ways count on a whole record being in place first.
 */
#include "exchange/pascal_text.h"
#include "platform/shared_file.h"
#include "session/chat_config.h"
#include "session/exit_info.h"
#include "session/ra_config.h"

namespace tvx {

namespace {
// Unnamed fields of the BBS's records: the length byte alone bounds these texts,
// so they are read up to that length within the record.
std::string OpenText(const uint8_t* record, size_t recordSize, size_t offset) {
  // Has to come before the subtraction below, which is unsigned and would wrap to a huge bound.
  // The 1 taken off is the length byte: at offset 90 of a 100-byte record, at most 9 characters
  // can follow.
  if (offset >= recordSize) return std::string();
  return GetPascalText(record + offset, recordSize - offset - 1);
}

// Directories are used as prefixes: one set up without its closing separator
// would glue the file name onto the last directory's name.
std::string DirectoryPrefix(const std::string& text) {
  std::string dir = DosPath(text);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}
}  // namespace

ChatConfig ChatConfig::Decode(const uint8_t* d) {
  ChatConfig c;
  // A text field takes its length byte plus its maximum: 2 + 1 + 80 = 83, where the first colour
  // starts. Bytes between the fields read here, such as 93 and 94, are passed over.
  c.ChatDirectory = DirectoryPrefix(GetPascalText(d + 2, 80));
  c.NormalColour = GetWord(d + 83);
  c.IncomingColour = GetWord(d + 85);
  c.NoticeColour = GetWord(d + 87);
  c.WhoListColour = GetWord(d + 89);
  c.HelpColour = GetWord(d + 91);
  c.PrivateMessageLevel = GetWord(d + 95);
  c.ChangeChannelLevel = GetWord(d + 97);
  c.ShowLogonsLevel = GetWord(d + 101);
  c.DisturbLevel = GetWord(d + 103);
  c.ExchangeType = d[109];
  return c;
}

RaConfigRecord RaConfigRecord::Decode(const uint8_t* d) {
  RaConfigRecord r;
  r.TextFilesPath = DirectoryPrefix(OpenText(d, kSize, 812));
  r.SysopName = GetPascalText(d + 1374, 35);
  // Names a file, so it gets no closing separator, unlike the directory above.
  r.LogFileName = DosPath(GetPascalText(d + 1410, 79));
  r.HideSysop = d[1490];
  r.LogStyle = d[1547];
  return r;
}

uint16_t ExitInfoRecord::Baud() const {
  return GetWord(&Bytes[0]);
}
int32_t ExitInfoRecord::TotalCalls() const {
  return static_cast<int32_t>(GetLong(&Bytes[2]));
}
std::string ExitInfoRecord::LastCaller() const {
  return GetPascalText(&Bytes[6], 35);
}
std::string ExitInfoRecord::UserName() const {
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
  // Becomes the session's time limit unless the caller was named on the command line.
  return GetWord(&Bytes[435]);
}
std::string ExitInfoRecord::Handle() const {
  // The bound is the rest of the record, so a wrong length byte can run on into later fields, but
  // not past kSize.
  return OpenText(Bytes.data(), kSize, 929);
}
std::string ExitInfoRecord::FirstDate() const {
  return OpenText(Bytes.data(), kSize, 1046);
}

}  // namespace tvx
