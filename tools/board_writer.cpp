/*
 * Builds the files a board shares with the door, either whole or one record at a time, and reads
 * them back. Configuration and drop files are encoded in memory and go out through WriteFileBytes,
 * which replaces the whole content. Record files instead go through SharedFile: WriteRecordAt
 * patches one fixed-size slot under a deny-all open, and ReadRecords cuts a file into slots that
 * the typed readers decode. LayOutBoard and WriteDropFiles create their directories before
 * writing, and stop at the first step that fails, leaving what was already written.
 */
#include "tools/board_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/shared_file.h"
#include "records/board_file_names.h"
#include "records/channel_record.h"
#include "records/dor_info.h"

namespace tvx {

namespace {

// With an empty name this only makes sure of the trailing slash: "b" and "b/" both give "b/". An
// empty dir stays empty, so it does not turn into the root.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool WriteRecordAt(const std::string& path, size_t recordSize, int64_t position,
                   const uint8_t* data) {
  SharedFile file;
  if (file.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll) != kDosOk) return false;
  // Division drops a torn tail, so padding starts on a record boundary and overwrites it. With
  // 10-byte records, a 25-byte file and position 4, two records count as whole, blanks fill bytes
  // 20 to 39 and the data lands at 40.
  int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(recordSize);
  if (records < position) {
    Bytes blanks(static_cast<size_t>(position - records) * recordSize, 0);
    if (!file.WriteAt(records * static_cast<int64_t>(recordSize), blanks.data(), blanks.size()))
      return false;
  }
  return file.WriteAt(position * static_cast<int64_t>(recordSize), data, recordSize);
}

// The whole records of a file, read under a shared lock.
std::vector<Bytes> ReadRecords(const std::string& path, size_t recordSize) {
  // A file that cannot be opened or read gives the same empty list as an empty file; callers
  // cannot tell them apart.
  std::vector<Bytes> records;
  SharedFile file;
  if (file.Open(path, FileAccess::Read, FileShare::DenyWrite) != kDosOk) return records;
  std::string all;
  if (!file.ReadAll(all)) return records;
  for (size_t at = 0; at + recordSize <= all.size(); at += recordSize)
    records.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(at + recordSize));
  return records;
}

}  // namespace

std::string DorInfoText(const std::string& callerName, int comNumber) {
  DorInfo d;
  d.BbsName = "TEST BOARD";
  d.SysopFirstName = "SYSOP";
  d.ComNumber = comNumber;
  d.FirstName = callerName;
  // Only the first blank splits the name: "Mary Ann Lee" becomes "Mary" and "Ann Lee". A single
  // word leaves LastName at its default.
  size_t blank = callerName.find(' ');
  if (blank != std::string::npos) {
    d.FirstName = callerName.substr(0, blank);
    d.LastName = callerName.substr(blank + 1);
  }
  d.Location = "Springfield";
  return d.Encode();
}

Door32Info DemoDoor32(const std::string& name, int node) {
  Door32Info d;
  d.CommType = 0;
  d.Handle = 0;
  d.Baud = 38400;
  d.BbsName = "TOLVEX demo board";
  d.UserRecord = node;
  d.RealName = d.Alias = name;
  d.Security = 100;
  d.MinutesLeft = 60;
  d.Emulation = 1;
  d.Node = node;
  return d;
}

Bytes ChannelFileBytes() {
  return Bytes(99 * ChannelRecord::kSize, 0);
}

bool MakeDirectories(const std::string& path) {
  std::string dir = DosPath(path);
  // Starting at 1 skips a leading slash, which would otherwise ask for a directory with an empty
  // name. For "/a/b" the loop makes "/a", then "/a/b".
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the final path is checked
  // to be a directory.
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
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes it.
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write, and because buffered bytes
  // may fail only when flushed here.
  return std::fclose(f) == 0 && ok;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  return WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

bool ReadFileBytes(const std::string& path, Bytes& bytes) {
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

BoardFiles BoardIn(const std::string& dir) {
  BoardFiles board;
  board.RaDirectory = dir;
  // Plain concatenation: without its trailing slash, dir "x" would give "xchat/".
  board.Chat.ChatDirectory = dir + "chat/";
  board.Chat.IncomingColour = 14;
  board.Chat.NoticeColour = 11;
  board.Chat.WhoListColour = 10;
  board.Chat.HelpColour = 15;
  board.Ra.LogFileName = dir + "RA.LOG";
  board.Ra.TextFilesPath = dir;
  return board;
}

bool LayOutBoard(const BoardFiles& board) {
  if (!MakeDirectories(board.RaDirectory)) return false;
  if (!board.Chat.ChatDirectory.empty() && !MakeDirectories(board.Chat.ChatDirectory)) return false;
  const std::string ra = JoinPath(board.RaDirectory, "");
  return WriteFileBytes(ChatConfigFile(ra), board.Chat.Encode()) &&
         WriteFileBytes(RaConfigFile(ra), board.Ra.Encode()) &&
         WriteFileBytes(ChannelFile(ra), ChannelFileBytes());
}

bool WriteDropFiles(const std::string& dir, const ExitInfoFields& exitInfo, int comNumber) {
  return MakeDirectories(dir) &&
         WriteFileBytes(ExitInfoFile(JoinPath(dir, "")), EncodeExitInfo(exitInfo)) &&
         WriteTextFile(DorInfoFile(JoinPath(dir, "")), DorInfoText(exitInfo.UserName, comNumber));
}

std::string DemoNodeDirectory(const std::string& board, int node) {
  return board + "node" + std::to_string(node) + "/";
}

bool WriteUserOn(const std::string& path, const std::vector<UserOnRecord>& records) {
  SharedFile file;
  if (file.Create(path, FileAccess::Write, FileShare::DenyAll) != kDosOk) return false;
  Bytes all;
  for (const UserOnRecord& r : records) {
    auto bytes = r.Encode();
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all.empty() || file.WriteAt(0, all.data(), all.size());
}

bool WriteUserOnRecord(const std::string& path, int line, const UserOnRecord& record) {
  if (line < 1) return false;
  auto bytes = record.Encode();
  return WriteRecordAt(path, UserOnRecord::kSize, line - 1, bytes.data());
}

bool WriteChatRecord(const std::string& path, int node, const ChatRecord& record) {
  // Unlike USERON.BBS lines, the node number is the position itself: node 5 is record 5, and
  // record 0 is accepted.
  if (node < 0) return false;
  auto bytes = record.Encode();
  return WriteRecordAt(path, ChatRecord::kSize, node, bytes.data());
}

std::vector<UserOnRecord> ReadUserOn(const std::string& path) {
  std::vector<UserOnRecord> out;
  for (const Bytes& r : ReadRecords(path, UserOnRecord::kSize))
    out.push_back(UserOnRecord::Decode(r.data()));
  return out;
}

std::vector<ChatRecord> ReadChatRec(const std::string& path) {
  std::vector<ChatRecord> out;
  for (const Bytes& r : ReadRecords(path, ChatRecord::kSize))
    out.push_back(ChatRecord::Decode(r.data()));
  return out;
}

std::vector<NodeMessage> ReadMailbox(const std::string& path) {
  std::vector<NodeMessage> out;
  for (const Bytes& r : ReadRecords(path, NodeMessage::kSize))
    out.push_back(NodeMessage::Decode(r.data()));
  return out;
}

}  // namespace tvx
