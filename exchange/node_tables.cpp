#include "exchange/node_tables.h"

#include <algorithm>
#include <vector>

#include "doorio/door_io.h"
#include "platform/shared_file.h"
#include "sysop/program_exit.h"
#include "sysop/text_utils.h"

namespace tvx {

namespace {

constexpr uint8_t kExchangeFiles = 0;
constexpr uint8_t kExchangeCommonMemory = 3;
constexpr int kChatRecords = kMaxNodes + 1;  // positions 0 to 99

// Offsets of the run-time error sites, for the report's error address.
enum Site : uint16_t {
  kSiteReloadUserOnOpen = 0x0101,
  kSiteReloadUserOnRead,
  kSiteChatOpen,
  kSiteChatRead,
  kSiteRegisterChatOpen,
  kSiteRegisterChatPad,
  kSiteRegisterChatWrite,
  kSiteRegisterBoardOpen,
  kSiteRegisterBoardPad,
  kSiteRegisterBoardRead,
  kSiteRegisterBoardWrite,
  kSiteChannelRead,
  kSiteOwnChatWrite,
  kSiteUnregisterBoardOpen,
  kSiteUnregisterBoardWrite,
  kSiteUnregisterChatOpen,
  kSiteUnregisterChatWrite,
};

[[noreturn]] void Fail(int number, Site site, const std::string& detail = std::string()) {
  RunTimeError(number, ErrorAddress(kSegExchange, site), detail);
}

void Progress(DoorIo& io, const std::string& text) {
  io.LocalLine(std::string(" \xFE ") + text);
}

bool IsNode(int n) {
  return n >= 1 && n <= kMaxNodes;
}

// Blank records from position `from` up to (not including) `to`. Writing from the
// last whole record also overwrites a torn trailing one, keeping positions aligned.
void PadWithBlanks(SharedFile& file, size_t recordSize, int64_t from, int64_t to, Site site) {
  if (to <= from) return;
  std::vector<uint8_t> blanks(static_cast<size_t>(to - from) * recordSize, 0);
  if (!file.WriteAt(from * static_cast<int64_t>(recordSize), blanks.data(), blanks.size()))
    Fail(kDosWriteFailed, site);
}

}  // namespace

NodeTables::NodeTables(const NodeIdentity& self, DoorIo& io) : self_(self), io_(io) {}

std::string NodeTables::UserOnPath() const {
  return FindBbsFile(self_.RaDirectory + "USERON.BBS");
}
std::string NodeTables::ChannelPath() const {
  return FindBbsFile(self_.RaDirectory + "CHANNEL.CHA");
}
std::string NodeTables::ChatRecPath() const {
  return self_.ChatDirectory + "CHAT.REC";
}

const UserOnRecord& NodeTables::Board(int line) const {
  static const UserOnRecord kEmpty;
  return IsNode(line) ? board_[static_cast<size_t>(line)] : kEmpty;
}

const ChatRecord& NodeTables::Chat(int node) const {
  static const ChatRecord kBlank;
  return node >= 0 && node < kChatRecords ? chat_[static_cast<size_t>(node)] : kBlank;
}

int NodeTables::OthersInChat() const {
  int count = 0;
  for (int i = 1; i <= boardCount_; ++i)
    if (!Board(i).Name.empty() && Chat(i).ChatState != kOutOfChat) ++count;
  // The caller's own node is among them; never report fewer than nobody.
  return std::max(0, count - 1);
}

void NodeTables::ReloadNodeTables() {
  {
    SharedFile file;
    int rc = file.OpenOrCreate(UserOnPath(), FileAccess::Read, FileShare::DenyWrite);
    if (rc != kDosOk) Fail(rc, kSiteReloadUserOnOpen);
    // The BBS may rewrite the file without a lock, so it can be shorter by the time
    // it is read: the whole records that came are the table.
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxNodes) * UserOnRecord::kSize);
    size_t got = file.ReadSomeAt(0, bytes.data(), bytes.size());
    int count = static_cast<int>(got / UserOnRecord::kSize);
    for (int i = 0; i < count; ++i)
      board_[static_cast<size_t>(i + 1)] =
          UserOnRecord::Decode(bytes.data() + static_cast<size_t>(i) * UserOnRecord::kSize);
    // Lines past the end are nobody's, not whoever sat there at the last read.
    for (int i = count + 1; i <= kMaxNodes; ++i) board_[static_cast<size_t>(i)] = UserOnRecord();
    boardCount_ = count;
  }
  ReadChatFile(false, false);
}

void NodeTables::ReadChatFile(bool denyAll, bool fatalOnOpen) {
  SharedFile file;
  int rc = file.Open(ChatRecPath(), FileAccess::Read,
                     denyAll ? FileShare::DenyAll : FileShare::DenyWrite, FileOwner::Door);
  if (rc != kDosOk) {
    if (fatalOnOpen) FatalError("Error Opening " + self_.ChatDirectory + "CHAT.REC");
    Fail(rc, kSiteChatOpen, file.FailureText());
  }
  int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(ChatRecord::kSize);
  int count = static_cast<int>(std::min<int64_t>(records, kChatRecords));
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * ChatRecord::kSize);
  if (!file.ReadAt(0, bytes.data(), bytes.size())) Fail(kDosReadPastEnd, kSiteChatRead);
  for (int k = 0; k < count; ++k)
    chat_[static_cast<size_t>(k)] =
        ChatRecord::Decode(bytes.data() + static_cast<size_t>(k) * ChatRecord::kSize);
}

void NodeTables::RegisterInChat() {
  Progress(io_, "Opening CHAT file");
  for (int i = 1; i <= kMaxNodes; ++i) {
    chat_[static_cast<size_t>(i)].ChatState = kOutOfChat;
    chat_[static_cast<size_t>(i)].Channel = 0;
  }
  const int64_t n = self_.NodeNumber;
  {
    SharedFile file;
    int rc =
        file.OpenOrCreate(ChatRecPath(), FileAccess::Write, FileShare::DenyAll, FileOwner::Door);
    if (rc != kDosOk) Fail(rc, kSiteRegisterChatOpen, file.FailureText());
    int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(ChatRecord::kSize);
    PadWithBlanks(file, ChatRecord::kSize, records, n, kSiteRegisterChatPad);

    ChatRecord own;
    own.ChatState = kInChat;
    own.Channel = 1;
    switch (self_.ExchangeType) {
      case kExchangeFiles: break;
      case kExchangeCommonMemory:
        // Common-memory transport: obtaining and initialising the node's area goes
        // here; until it exists the record carries a zero area address.
        break;
      default:
        io_.PrintLine("FATAL ERROR");
        io_.PrintLine("DDE Type not supported");
        FatalError("DDE Type not supported");
    }
    auto bytes = own.Encode();
    if (!file.WriteAt(n * static_cast<int64_t>(ChatRecord::kSize), bytes.data(), bytes.size()))
      Fail(kDosWriteFailed, kSiteRegisterChatWrite);
  }
  ReadChatFile(true, false);
}

void NodeTables::LoadChannelFile() {
  Progress(io_, "Opening CHANNEL file");
  SharedFile file;
  if (file.Open(ChannelPath(), FileAccess::Read, FileShare::DenyWrite) != kDosOk)
    FatalError("Error Opening " + self_.RaDirectory + "CHANNEL.CHA please run TVXSETUP");
  std::vector<uint8_t> bytes(channels_.size() * ChannelRecord::kSize);
  if (!file.ReadAt(0, bytes.data(), bytes.size())) Fail(kDosReadPastEnd, kSiteChannelRead);
  for (size_t i = 0; i < channels_.size(); ++i)
    channels_[i] = ChannelRecord::Decode(bytes.data() + i * ChannelRecord::kSize);
}

void NodeTables::RegisterOnBoard() {
  for (int i = 1; i <= kMaxNodes; ++i) {
    board_[static_cast<size_t>(i)].Name.clear();
    board_[static_cast<size_t>(i)].Line = 0;
  }
  Progress(io_, "Opening USERON file");
  const int64_t n = self_.NodeNumber;
  {
    SharedFile file;
    int rc = file.OpenOrCreate(UserOnPath(), FileAccess::ReadWrite, FileShare::DenyAll);
    if (rc != kDosOk) Fail(rc, kSiteRegisterBoardOpen);
    int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(UserOnRecord::kSize);
    PadWithBlanks(file, UserOnRecord::kSize, records, n, kSiteRegisterBoardPad);
    // Line 0 has no record of its own to write.
    if (n >= 1) {
      const int64_t at = (n - 1) * static_cast<int64_t>(UserOnRecord::kSize);
      std::array<uint8_t, UserOnRecord::kSize> bytes{};
      if (self_.CommandLineLogon) {
        UserOnRecord own;
        own.Name = CutText(self_.CallerName, 35);
        own.Line = static_cast<uint8_t>(n);
        own.Baud = 0;
        own.City = "The SysOps Terminal";
        own.DoNotDisturb = self_.QuietMark ? 1 : 0;
        own.Status = 0;
        bytes = own.Encode();
      } else {
        // The BBS owns this record: only Status changes, every other byte stays.
        if (!file.ReadAt(at, bytes.data(), bytes.size()))
          Fail(kDosReadPastEnd, kSiteRegisterBoardRead);
        bytes[UserOnRecord::kSize - 1] = 0;
      }
      if (!file.WriteAt(at, bytes.data(), bytes.size()))
        Fail(kDosWriteFailed, kSiteRegisterBoardWrite);
    }
  }
  ReloadNodeTables();
}

void NodeTables::ReloadChatTable() {
  ReadChatFile(false, true);
}

void NodeTables::WriteOwnChatRecord(uint16_t state, uint16_t channel) {
  SharedFile file;
  if (file.Open(ChatRecPath(), FileAccess::Write, FileShare::DenyAll, FileOwner::Door) != kDosOk)
    FatalError("Error Opening " + self_.ChatDirectory + "CHAT.REC");
  const int n = self_.NodeNumber;
  ChatRecord own = Chat(n);
  own.ChatState = state;
  own.Channel = channel;
  if (n < kChatRecords) chat_[static_cast<size_t>(n)] = own;
  auto bytes = own.Encode();
  if (!file.WriteAt(static_cast<int64_t>(n) * static_cast<int64_t>(ChatRecord::kSize), bytes.data(),
                    bytes.size()))
    Fail(kDosWriteFailed, kSiteOwnChatWrite);
}

void NodeTables::UnregisterFromBoard() {
  SharedFile file;
  int rc = file.Open(UserOnPath(), FileAccess::Write, FileShare::DenyAll);
  if (rc != kDosOk) Fail(rc, kSiteUnregisterBoardOpen);
  const int64_t n = self_.NodeNumber;
  if (n < 1) return;
  std::array<uint8_t, UserOnRecord::kSize> blank{};
  if (!file.WriteAt((n - 1) * static_cast<int64_t>(UserOnRecord::kSize), blank.data(),
                    blank.size()))
    Fail(kDosWriteFailed, kSiteUnregisterBoardWrite);
}

void NodeTables::UnregisterFromChat() {
  SharedFile file;
  int rc = file.Open(ChatRecPath(), FileAccess::Write, FileShare::DenyAll, FileOwner::Door);
  if (rc != kDosOk) Fail(rc, kSiteUnregisterChatOpen, file.FailureText());
  const int n = self_.NodeNumber;
  std::array<uint8_t, ChatRecord::kSize> blank{};
  if (!file.WriteAt(static_cast<int64_t>(n) * static_cast<int64_t>(ChatRecord::kSize), blank.data(),
                    blank.size()))
    Fail(kDosWriteFailed, kSiteUnregisterChatWrite);
  if (n < kChatRecords) chat_[static_cast<size_t>(n)] = ChatRecord();
}

}  // namespace tvx
