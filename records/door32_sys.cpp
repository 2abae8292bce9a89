/*
 * Turns the text of a DOOR32.SYS drop file into a Door32Info and back, and derives the caller's
 * name, line and EXITINFO.BBS record from it. ReadDoor32File loads the start of the file and hands
 * it to ParseDoor32, which tells the lines apart by position alone, reads numbers through Number
 * and bounds them through Clamped. Encode must therefore keep the order of the indexes ParseDoor32
 * uses.
 */
#include "records/door32_sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "platform/utf8_codec.h"
#include "records/board_file_names.h"
#include "records/pascal_text.h"

namespace tvx {

namespace {

constexpr size_t kLines = 11;

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The whole line as a number, else `fallback`.
long long Number(const std::string& line, long long fallback) {
  std::string digits = Trimmed(line);
  if (digits.empty()) return fallback;
  char* end = nullptr;
  // strtoll reports overflow through errno, so it is cleared first; a tail such as the x in "12x"
  // leaves end short of the terminator and gives the fallback too.
  errno = 0;
  long long value = std::strtoll(digits.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return fallback;
  return value;
}

template <typename T>
T Clamped(long long value, long long low, long long high) {
  return static_cast<T>(std::min(std::max(value, low), high));
}

}  // namespace

Door32Info ParseDoor32(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size() && lines.size() < kLines) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Stepping past the end of the text stops the loop, so a closing line break adds no empty line
    // to the count.
    start = end + 1;
  }
  Door32Info d;
  // Counted before the padding, which makes the indexes below valid: a missing line is empty and
  // takes its fallback.
  d.Lines = static_cast<int>(lines.size());
  lines.resize(kLines);
  d.CommType = Clamped<int>(Number(lines[0], 0), 0, 2);
  d.Handle = Clamped<int>(Number(lines[1], -1), -1, 1 << 30);
  d.Baud = Clamped<uint32_t>(Number(lines[2], 0), 0, 4000000000LL);
  d.BbsName = Trimmed(lines[3]);
  d.UserRecord = Clamped<int32_t>(Number(lines[4], 0), 0, 1 << 30);
  d.RealName = Trimmed(lines[5]);
  d.Alias = Trimmed(lines[6]);
  d.Security = Clamped<uint16_t>(Number(lines[7], 0), 0, 65535);
  d.MinutesLeft = Clamped<int32_t>(Number(lines[8], 0), 0, 1 << 30);
  d.Emulation = Clamped<int>(Number(lines[9], 0), 0, 255);
  long long node = Number(lines[10], 0);
  // A number out of range becomes 0 rather than the nearest bound: 100 clamped to 99 would pass
  // for another node.
  d.Node = node >= 1 && node <= 99 ? static_cast<int>(node) : 0;
  return d;
}

std::string Door32Info::Encode() const {
  const std::string values[kLines] = {std::to_string(CommType),
                                      std::to_string(Handle),
                                      std::to_string(Baud),
                                      BbsName,
                                      std::to_string(UserRecord),
                                      RealName,
                                      Alias,
                                      std::to_string(Security),
                                      std::to_string(MinutesLeft),
                                      std::to_string(Emulation),
                                      std::to_string(Node)};
  std::string text;
  for (const std::string& value : values) text += value + "\r\n";
  return text;
}

std::string Door32LineSpec(const Door32Info& info, bool callerOnStdio) {
  // The type is looked at before the handle, so type 0 with handle 5 still gives "" or "stdio",
  // while type 2 with handle 5 gives "telnet-handed:5".
  if (info.CommType == 0) return callerOnStdio ? "stdio" : std::string();
  if (info.Handle <= 0) return "stdio";
  return (info.CommType == 2 ? "telnet-handed:" : "fd:") + std::to_string(info.Handle);
}

bool ReadDoor32File(const std::string& dir, Door32Info& info) {
  // Either of the other drop files wins over this one; info is left as it was on a false return.
  if (FileExists(ExitInfoFile(dir)) || FileExists(DorInfoFile(dir))) return false;
  SharedFile file;
  if (file.Open(Door32File(dir), FileAccess::Read, FileShare::Compat) != kDosOk) return false;
  std::string text;
  // Eleven short lines: anything past a few kilobytes is not this file.
  std::vector<char> bytes(4096);
  text.assign(bytes.data(), file.ReadSomeAt(0, bytes.data(), bytes.size()));
  info = ParseDoor32(text);
  return true;
}

std::string Door32Info::CallerName() const {
  return CutText(PcTextOfName(Alias.empty() ? RealName : Alias), 35);
}

ExitInfoRecord Door32Info::AsExitInfo() const {
  ExitInfoRecord r;
  // The record's words hold no more: a faster line shows as the most they hold.
  PutWord(&r.Bytes[0], Clamped<uint16_t>(Baud, 0, 65535));
  PutPascalText(&r.Bytes[241], 35, CallerName());
  // 8 and 2 are the masks AnsiMode and AvatarMode test: emulation 1 or 3 sets the first, 2 the
  // second, 0 neither.
  r.Bytes[360] = Ansi() ? 8 : 0;
  PutWord(&r.Bytes[373], Security);
  r.Bytes[392] = Avatar() ? 2 : 0;
  PutWord(&r.Bytes[435], Clamped<uint16_t>(MinutesLeft, 0, 65535));
  PutPascalText(&r.Bytes[929], 35, CutText(PcTextOfName(Alias), 35));
  return r;
}

}  // namespace tvx
