/*
 * Turns field structs into the fixed-size images of a board's configuration and drop files, writes
 * them out, and reads the shared record files back. The encoders start from a zeroed buffer and
 * put fields at fixed offsets, so bytes they do not name stay zero. LayOutBoard and WriteDropFiles
 * make directories first, then write whole files and stop at the first failure. The shared files
 * go through SharedFile instead, where WriteRecordAt and ReadRecords work in whole records counted
 * from 0.
 */
#include "tools/board_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "exchange/channel_record.h"
#include "exchange/pascal_text.h"
#include "platform/shared_file.h"

namespace tvx {

namespace {

// Texts whose room the door's own records do not bound: kept inside the field
// up to the next field used.
constexpr size_t kPathTextMax = 79;

// An empty directory gets no slash, since "/" + name would point at the root instead of the
// current directory.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool WriteRecordAt(const std::string& path, size_t recordSize, int64_t position,
                   const uint8_t* data) {
  // One deny-all open covers both the padding and the record, so the two writes happen under the
  // same lock.
  SharedFile file;
  if (file.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll) != kDosOk) return false;
  // The division drops a torn tail, so the next write starts on a record boundary and covers it. A
  // negative size counts as no records.
  int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(recordSize);
  // Fills the gap before the target: with 2 records in the file and position 5, records 2, 3 and 4
  // are written blank first. A position inside the file or right at its end needs no padding.
  if (records < position) {
    Bytes blanks(static_cast<size_t>(position - records) * recordSize, 0);
    if (!file.WriteAt(records * static_cast<int64_t>(recordSize), blanks.data(), blanks.size()))
      return false;
  }
  return file.WriteAt(position * static_cast<int64_t>(recordSize), data, recordSize);
}

// The whole records of a file, read under a shared lock.
std::vector<Bytes> ReadRecords(const std::string& path, size_t recordSize) {
  std::vector<Bytes> records;
  SharedFile file;
  // A file that cannot be opened gives an empty list, just as an empty file does, so callers
  // cannot tell the two apart.
  if (file.Open(path, FileAccess::Read, FileShare::DenyWrite) != kDosOk) return records;
  std::string all;
  if (!file.ReadAll(all)) return records;
  for (size_t at = 0; at + recordSize <= all.size(); at += recordSize)
    records.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(at + recordSize));
  return records;
}

}  // namespace

Bytes EncodeTxConfig(const TxConfigFields& f) {
  // Offsets are byte positions in the record and must not shift. The gaps between the words, such
  // as bytes 93 and 94, are left at zero.
  Bytes b(kTxConfigSize, 0);
  PutPascalText(&b[kTxChatDirectoryAt], 80, f.ChatDirectory);
  PutWord(&b[83], f.NormalColour);
  PutWord(&b[85], f.IncomingColour);
  PutWord(&b[87], f.NoticeColour);
  PutWord(&b[89], f.WhoListColour);
  PutWord(&b[91], f.HelpColour);
  PutWord(&b[95], f.PrivateMessageLevel);
  PutWord(&b[97], f.ChangeChannelLevel);
  PutWord(&b[101], f.ShowLogonsLevel);
  PutWord(&b[103], f.DisturbLevel);
  b[109] = f.ExchangeType;
  return b;
}

Bytes EncodeRaConfig(const RaConfigFields& f) {
  Bytes b(kRaConfigSize, 0);
  PutPascalText(&b[kRaTextFilesPathAt], kPathTextMax, f.TextFilesPath);
  // A Pascal text takes a length byte and then its room: 1374 + 1 + 35 = 1410, where the next
  // field begins.
  PutPascalText(&b[1374], 35, f.SysopName);
  PutPascalText(&b[1410], kPathTextMax, f.LogFileName);
  b[1490] = f.HideSysop;
  b[1547] = f.LogStyle;
  return b;
}

Bytes EncodeExitInfo(const ExitInfoFields& f) {
  Bytes b(kExitInfoSize, 0);
  PutWord(&b[0], f.Baud);
  PutLong(&b[2], static_cast<uint32_t>(f.TotalCalls));
  PutPascalText(&b[6], 35, f.LastCaller);
  // The neighbouring texts leave no slack: 241 + 1 + 35 = 277, and 277 + 1 + 25 = 303. A larger
  // limit would run into the bytes that follow.
  PutPascalText(&b[241], 35, f.UserName);
  PutPascalText(&b[277], 25, f.Location);
  PutPascalText(&b[319], 12, f.DataPhone);
  PutPascalText(&b[332], 12, f.VoicePhone);
  PutPascalText(&b[345], 5, f.LastTime);
  PutPascalText(&b[351], 8, f.LastDate);
  // The flag is stored as 8 rather than 1, and Avatar further down as 2.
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
  b[392] = f.Avatar ? 2 : 0;
  PutWord(&b[435], f.TimeLeft);
  PutPascalText(&b[929], 35, f.Handle);
  PutPascalText(&b[1046], 8, f.FirstDate);
  return b;
}

std::string DorInfoText(const std::string& callerName, int comNumber) {
  std::string first = callerName, last;
  // Splits at the first blank only: "MARY ANN LEE" gives "MARY" and "ANN LEE". A name without a
  // blank leaves the last name empty, but its line is still written, so the lines after it keep
  // their places.
  size_t blank = callerName.find(' ');
  if (blank != std::string::npos) {
    first = callerName.substr(0, blank);
    last = callerName.substr(blank + 1);
  }
  // The fields are known by line number; the empty third line keeps COMn on the fourth.
  return "TEST BOARD\r\nSYSOP\r\n\r\nCOM" + std::to_string(comNumber) +
         "\r\n2400 BAUD,N,8,1\r\n0\r\n" + first + "\r\n" + last +
         "\r\nSpringfield\r\n1\r\n100\r\n60\r\n";
}

Bytes ChannelFileBytes() {
  return Bytes(99 * ChannelRecord::kSize, 0);
}

bool MakeDirectories(const std::string& path) {
  std::string dir = DosPath(path);
  // Makes each parent in turn: "a/b/" tries "a", "a/b" and "a/b/". Starting at 1 keeps a leading
  // slash from giving an empty name to mkdir.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    // EEXIST is no failure, as parents usually exist already; it also comes when a plain file has
    // the name, which the stat below catches for the full path.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return dir.empty() || (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  // Never made through a link that points nowhere.
  int fd = OpenOrCreateFd(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    // When fdopen fails the descriptor still belongs to this function, hence the close before
    // returning.
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  return WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

bool ReadFileBytes(const std::string& path, Bytes& bytes) {
  // Cleared before the open, so a failed read leaves no old contents behind; ReadTextFile relies
  // on this for its empty result.
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

std::string ReadTextFile(const std::string& path) {
  Bytes bytes;
  ReadFileBytes(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Only fills in the paths; nothing is made on disk until the result goes to LayOutBoard.
BoardFiles BoardIn(const std::string& dir) {
  BoardFiles board;
  board.RaDirectory = dir;
  board.Chat.ChatDirectory = dir + "chat/";
  board.Ra.LogFileName = dir + "RA.LOG";
  board.Ra.TextFilesPath = dir;
  return board;
}

bool LayOutBoard(const BoardFiles& board) {
  if (!MakeDirectories(board.RaDirectory)) return false;
  // An empty chat directory means there is nothing to make.
  if (!board.Chat.ChatDirectory.empty() && !MakeDirectories(board.Chat.ChatDirectory)) return false;
  return WriteFileBytes(JoinPath(board.RaDirectory, "TXCONFIG.CFG"), EncodeTxConfig(board.Chat)) &&
         WriteFileBytes(JoinPath(board.RaDirectory, "CONFIG.RA"), EncodeRaConfig(board.Ra)) &&
         WriteFileBytes(JoinPath(board.RaDirectory, "CHANNEL.CHA"), ChannelFileBytes());
}

bool WriteDropFiles(const std::string& dir, const ExitInfoFields& exitInfo, int comNumber) {
  // Both files take the caller from the same exitInfo, so they name the same user.
  return MakeDirectories(dir) &&
         WriteFileBytes(JoinPath(dir, "EXITINFO.BBS"), EncodeExitInfo(exitInfo)) &&
         WriteTextFile(JoinPath(dir, "DORINFO1.DEF"), DorInfoText(exitInfo.UserName, comNumber));
}

bool WriteUserOn(const std::string& path, const std::vector<UserOnRecord>& records) {
  SharedFile file;
  if (file.Create(path, FileAccess::Write, FileShare::DenyAll) != kDosOk) return false;
  Bytes all;
  for (const UserOnRecord& r : records) {
    auto bytes = r.Encode();
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  // An empty list succeeds without a write.
  return all.empty() || file.WriteAt(0, all.data(), all.size());
}

bool WriteUserOnRecord(const std::string& path, int line, const UserOnRecord& record) {
  if (line < 1) return false;
  auto bytes = record.Encode();
  return WriteRecordAt(path, UserOnRecord::kSize, line - 1, bytes.data());
}

bool WriteChatRecord(const std::string& path, int node, const ChatRecord& record) {
  // The node number is the record position itself, without the shift of WriteUserOnRecord; node 0
  // is accepted and goes to the first record.
  if (node < 0) return false;
  auto bytes = record.Encode();
  return WriteRecordAt(path, ChatRecord::kSize, node, bytes.data());
}

// Element i is record i, so node k is found at k - 1.
std::vector<UserOnRecord> ReadUserOn(const std::string& path) {
  std::vector<UserOnRecord> out;
  for (const Bytes& r : ReadRecords(path, UserOnRecord::kSize))
    out.push_back(UserOnRecord::Decode(r.data()));
  return out;
}

// Element k belongs to node k, with no shift.
std::vector<ChatRecord> ReadChatRec(const std::string& path) {
  std::vector<ChatRecord> out;
  for (const Bytes& r : ReadRecords(path, ChatRecord::kSize))
    out.push_back(ChatRecord::Decode(r.data()));
  return out;
}

// Messages come in file order and stay in the file, which is opened for reading only.
std::vector<NodeMessage> ReadMailbox(const std::string& path) {
  std::vector<NodeMessage> out;
  for (const Bytes& r : ReadRecords(path, NodeMessage::kSize))
    out.push_back(NodeMessage::Decode(r.data()));
  return out;
}

}  // namespace tvx
