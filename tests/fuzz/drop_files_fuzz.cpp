// The BBS's files as the door reads them at start-up: TXCONFIG.CFG, CONFIG.RA and
// EXITINFO.BBS from any bytes (short files zero-padded, as a read of the whole record
// into a cleared buffer gives them), and the COM port line of DORINFO1.DEF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "doorio/text_lines.h"
#include "records/chat_config.h"
#include "records/door32_sys.h"
#include "records/dor_info.h"
#include "records/exit_info.h"
#include "records/ra_config.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tvx::FuzzCheck;

std::vector<uint8_t> Record(const uint8_t* data, size_t size, size_t recordSize) {
  std::vector<uint8_t> bytes(recordSize, 0);
  if (size > 0) std::memcpy(bytes.data(), data, std::min(size, recordSize));
  return bytes;
}

bool NoBackslash(const std::string& path) {
  return path.find('\\') == std::string::npos;
}

// A text read at `at` of a record: no longer than its field, its length byte or
// what is left of the record, and made of the bytes that follow the length byte.
void CheckText(const std::string& text, const std::vector<uint8_t>& record, size_t at,
               size_t maxLen, bool pathForm) {
  FuzzCheck(text.size() <= maxLen && text.size() <= record[at], "text beyond its bounds");
  FuzzCheck(at + 1 + text.size() <= record.size(), "text read past the record");
  for (size_t i = 0; i < text.size(); ++i) {
    char raw = static_cast<char>(record[at + 1 + i]);
    FuzzCheck(text[i] == raw || (pathForm && raw == '\\' && text[i] == '/'), "text bytes");
  }
}

// A directory ends in its separator: one is added when the record's text has none.
void CheckDirectory(const std::string& dir, const std::vector<uint8_t>& record, size_t at,
                    size_t maxLen) {
  FuzzCheck(dir.empty() || dir.back() == '/', "directory without its separator");
  const size_t stored = std::min<size_t>(record[at], maxLen);
  bool added =
      !dir.empty() &&
      (dir.size() > stored || (record[at + dir.size()] != '/' && record[at + dir.size()] != '\\'));
  CheckText(added ? dir.substr(0, dir.size() - 1) : dir, record, at, maxLen, true);
}

void ChatConfigFile(const uint8_t* data, size_t size) {
  std::vector<uint8_t> r = Record(data, size, tvx::ChatConfig::kSize);
  tvx::ChatConfig c = tvx::ChatConfig::Decode(r.data());
  CheckDirectory(c.ChatDirectory, r, 2, 80);
  FuzzCheck(NoBackslash(c.ChatDirectory), "chat directory keeps a backslash");
  FuzzCheck(c.NormalColour == (r[83] | r[84] << 8) && c.DisturbLevel == (r[103] | r[104] << 8),
            "config words");
  FuzzCheck(c.ExchangeType == r[109], "exchange type");
  // What the tools write from the settings read is read back as the same settings.
  const std::vector<uint8_t> again = c.Encode();
  tvx::ChatConfig d = tvx::ChatConfig::Decode(again.data());
  FuzzCheck(d.ChatDirectory == c.ChatDirectory && d.NormalColour == c.NormalColour &&
                d.IncomingColour == c.IncomingColour && d.NoticeColour == c.NoticeColour &&
                d.WhoListColour == c.WhoListColour && d.HelpColour == c.HelpColour &&
                d.PrivateMessageLevel == c.PrivateMessageLevel &&
                d.ChangeChannelLevel == c.ChangeChannelLevel &&
                d.ShowLogonsLevel == c.ShowLogonsLevel && d.DisturbLevel == c.DisturbLevel &&
                d.ExchangeType == c.ExchangeType,
            "config changed by a write and a read");
}

void RaConfigFile(const uint8_t* data, size_t size) {
  std::vector<uint8_t> r = Record(data, size, tvx::RaConfigRecord::kSize);
  tvx::RaConfigRecord c = tvx::RaConfigRecord::Decode(r.data());
  CheckDirectory(c.TextFilesPath, r, 812, 255);
  CheckText(c.SysopName, r, 1374, 35, false);
  CheckText(c.LogFileName, r, 1410, 79, true);
  FuzzCheck(NoBackslash(c.TextFilesPath) && NoBackslash(c.LogFileName), "paths keep a backslash");
  FuzzCheck(c.HideSysop == r[1490] && c.LogStyle == r[1547], "config bytes");
}

void ExitInfoFile(const uint8_t* data, size_t size) {
  tvx::ExitInfoRecord e;
  std::vector<uint8_t> r = Record(data, size, tvx::ExitInfoRecord::kSize);
  std::copy(r.begin(), r.end(), e.Bytes.begin());
  struct Field {
    std::string Text;
    size_t At, Max;
  };
  for (const Field& f :
       {Field{e.LastCaller(), 6, 35}, Field{e.UserName(), 241, 35}, Field{e.Location(), 277, 25},
        Field{e.DataPhone(), 319, 12}, Field{e.VoicePhone(), 332, 12}, Field{e.LastTime(), 345, 5},
        Field{e.LastDate(), 351, 8}, Field{e.Handle(), 929, 255},
        Field{e.FirstDate(), 1046, 255}}) {
    CheckText(f.Text, r, f.At, f.Max, false);
  }
  FuzzCheck(e.Baud() == (r[0] | r[1] << 8) && e.Security() == (r[373] | r[374] << 8) &&
                e.TimeLeft() == (r[435] | r[436] << 8),
            "drop file words");
  FuzzCheck(e.AnsiMode() == ((r[360] & 8) != 0) && e.AvatarMode() == ((r[392] & 2) != 0),
            "terminal flags");
  // The record is written back as it was read.
  FuzzCheck(std::equal(r.begin(), r.end(), e.Bytes.begin()), "drop file bytes changed");
}

// Any line of the input as the fourth line: the port depends only on what follows
// "COM", and nothing after the number changes it.
void DorInfoLines(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : tvx::SplitTextLines(text)) {
    uint8_t port = tvx::FossilPortFromDorInfo(line);
    if (line.size() < 4) {
      FuzzCheck(port == 0, "short line gives a port");
      continue;
    }
    FuzzCheck(tvx::FossilPortFromDorInfo("COM" + line.substr(3)) == port, "port reads its name");
    FuzzCheck(tvx::FossilPortFromDorInfo(line + "x") == port, "port reads past its number");
    size_t digit = line.find_first_not_of(' ', 3);
    if (digit == std::string::npos || line[digit] < '0' || line[digit] > '9')
      FuzzCheck(port == 0, "no number but a port");
  }
}

// DOOR32.SYS as read, written again and read back: the same caller and line.
void Door32File(const uint8_t* data, size_t size) {
  const tvx::Door32Info d =
      tvx::ParseDoor32(std::string(reinterpret_cast<const char*>(data), size));
  const std::string text = d.Encode();
  const tvx::Door32Info e = tvx::ParseDoor32(text);
  FuzzCheck(e.Lines == 11, "a written DOOR32.SYS has other than eleven lines");
  FuzzCheck(e.CommType == d.CommType && e.Handle == d.Handle && e.Baud == d.Baud &&
                e.BbsName == d.BbsName && e.UserRecord == d.UserRecord &&
                e.RealName == d.RealName && e.Alias == d.Alias && e.Security == d.Security &&
                e.MinutesLeft == d.MinutesLeft && e.Emulation == d.Emulation && e.Node == d.Node,
            "DOOR32.SYS changed by a write and a read");
  FuzzCheck(e.Encode() == text, "DOOR32.SYS written two ways");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChatConfigFile(data, size);
  RaConfigFile(data, size);
  ExitInfoFile(data, size);
  DorInfoLines(data, size);
  Door32File(data, size);
  return 0;
}
