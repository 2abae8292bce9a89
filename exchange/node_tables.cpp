#include "exchange/node_tables.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "exchange/dead_node.h"
#include "exchange/exchange_type.h"
#include "exchange/node_exchange.h"
#include "platform/file_stamp.h"
#include "platform/monotonic_clock.h"
#include "platform/node_lock.h"
#include "platform/program_exit.h"
#include "platform/read_failure_text.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"
#include "records/run_note.h"

namespace tvx {

namespace {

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
  kSiteClearDeadNode,
  kSiteOwnCityOpen,
  kSiteOwnCityWrite,
};

[[noreturn]] void Fail(int number, Site site, std::string detail) {
  RunTimeError(number, ErrorAddress(kSegExchange, site), std::move(detail));
}

void Progress(IncomingSink& sink, const std::string& text) {
  sink.LocalLine(std::string(" \xFE ") + text);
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
    Fail(kDosWriteFailed, site, file.FailureText());
}

// A node that died leaves its run lock file behind with nobody holding it, and its
// records as it noted them there. No file at all is a node of a build without the lock
// (or a running node whose file went): it counts as running. `probe` stays held.
bool DiedInChat(NodeLock& probe, const std::string& runLockPath, const ChatRecord& record,
                const UserOnRecord& line) {
  return probe.HoldShared(runLockPath) == LockOutcome::Taken &&
         LeftAsNoted(probe.ReadNote(), record, line);
}

// USERON.BBS as it is, for the dead-node rule only: a file that cannot be read gives no lines.
std::vector<UserOnRecord> ReadBoardLines(const std::string& path) {
  std::vector<UserOnRecord> lines;
  SharedFile file;
  if (file.Open(path, FileAccess::Read, FileShare::DenyWrite) != kDosOk) return lines;
  std::vector<uint8_t> bytes(static_cast<size_t>(kMaxNodes) * UserOnRecord::kSize);
  const size_t got = file.ReadSomeAt(0, bytes.data(), bytes.size()) / UserOnRecord::kSize;
  for (size_t i = 0; i < got; ++i)
    lines.push_back(UserOnRecord::Decode(bytes.data() + i * UserOnRecord::kSize));
  return lines;
}

// Who holds a node number a caller was sent in on, when it is the IRC link's (its line
// "IRC #channel"): a board that numbers every connection gave a caller the link's node.
std::string HolderText(const std::vector<UserOnRecord>& lines, int node) {
  if (node < 1 || static_cast<size_t>(node) > lines.size()) return std::string();
  const std::string& name = lines[static_cast<size_t>(node) - 1].Name;
  if (name.rfind("IRC #", 0) != 0) return std::string();
  return ": the IRC link (" + name +
         ") is on this node; give the link a node number the board never gives a caller";
}

}  // namespace

NodeTables::NodeTables(const NodeIdentity& self, DoorIo& io)
    : self_(self), doorSink_(std::make_unique<DoorSink>(io)), sink_(*doorSink_) {}

NodeTables::NodeTables(const NodeIdentity& self, IncomingSink& sink) : self_(self), sink_(sink) {}

std::string NodeTables::UserOnPath() const {
  return UserOnFile(self_.RaDirectory);
}
std::string NodeTables::ChannelPath() const {
  return ChannelFile(self_.RaDirectory);
}
std::string NodeTables::ChatRecPath() const {
  return self_.ChatDirectory + "CHAT.REC";
}
std::string NodeTables::RunLockPath(int node) const {
  return RunLockFile(self_.ChatDirectory, node);
}

void NodeTables::HoldRunLock(NodeLock& lock) {
  const std::string path = RunLockPath(self_.NodeNumber);
  switch (lock.Hold(path)) {
    case LockOutcome::HeldElsewhere:
      FatalError("Node " + NumText(self_.NodeNumber) + " is already running (lock held on " + path +
                 ")" + HolderText(ReadBoardLines(UserOnPath()), self_.NodeNumber));
    case LockOutcome::Taken: KeepRunLock(&lock); break;
    case LockOutcome::Missing:
    case LockOutcome::Failed: return;
  }
  // A node that died leaves its run file, and one that ended cleared its record first:
  // a record in the chat with no run file before this start, and a process that still
  // holds the file that was there, is a node that runs (its file taken away; it lays it
  // again only at its next reload). Asked before any file of the node is touched; the
  // record is read without a lock, so a CHAT.REC held for good keeps the start waiting
  // where it always has, and the processes are looked at only for a record in the chat.
  if (!lock.Made() || self_.NodeNumber >= kChatRecords) return;
  SharedFile file;
  std::array<uint8_t, ChatRecord::kSize> bytes{};
  if (file.Open(ChatRecPath(), FileAccess::Read, FileShare::Compat, FileOwner::Door) != kDosOk ||
      !file.ReadAt(static_cast<int64_t>(self_.NodeNumber) * static_cast<int64_t>(ChatRecord::kSize),
                   bytes.data(), bytes.size()) ||
      ChatRecord::Decode(bytes.data()).ChatState == kOutOfChat || !RemovedFileStillHeld(path))
    return;
  // Not left behind: the next start would take it for a dead node's.
  lock.RemoveAndRelease();
  FatalError("Node " + NumText(self_.NodeNumber) + " is already running (" + path +
             " was taken away from it)");
}

const UserOnRecord& NodeTables::Board(int line) const {
  static const UserOnRecord kEmpty;
  return IsNode(line) ? board_[static_cast<size_t>(line)] : kEmpty;
}

const ChatRecord& NodeTables::ChatAsWritten(int node) const {
  static const ChatRecord kBlank;
  return node >= 0 && node < kChatRecords ? chat_[static_cast<size_t>(node)] : kBlank;
}

const ChatRecord& NodeTables::Chat(int node) const {
  if (node < 1 || node >= kChatRecords) return ChatAsWritten(node);
  const size_t k = static_cast<size_t>(node);
  if (!probed_[k]) {
    probed_[k] = true;
    if (node != self_.NodeNumber && chat_[k].ChatState != kOutOfChat) {
      // Looked at before the lock is asked: a change after the look is seen next time.
      const std::string path = RunLockPath(node);
      const FileStamp look = LookAtRunFile(path);
      const auto record = chat_[k].Encode();
      Liveness& known = liveness_[k];
      if (!known.Asked || known.Record != record || known.LineName != board_[k].Name ||
          !known.RunFile.SameFileAs(look) || readAtMs_ - known.AskedAtMs >= LivenessBoundMs) {
        NodeLock probe;
        known.Dead = DiedInChat(probe, path, chat_[k], board_[k]);
        known.Asked = true;
        known.Record = record;
        known.LineName = board_[k].Name;
        known.RunFile = look;
        known.AskedAtMs = readAtMs_;
      }
      if (known.Dead) chat_[k].ChatState = kOutOfChat;
    }
  }
  return chat_[k];
}

void NodeTables::AskLivenessAgain(int node) {
  if (node < 1 || node >= kChatRecords) return;
  const size_t k = static_cast<size_t>(node);
  liveness_[k].Asked = false;
  // One read out of the chat stays so until the next reload: its record is cleared here.
  if (!liveness_[k].Dead) probed_[k] = false;
}

int NodeTables::OthersInChat() const {
  int count = 0;
  for (int i = 1; i <= boardCount_; ++i)
    if (!Board(i).Name.empty() && Chat(i).ChatState != kOutOfChat) ++count;
  // The caller's own node is among them; never report fewer than nobody.
  return std::max(0, count - 1);
}

void NodeTables::ReloadNodeTables() {
  // Most reloads find the board file as the last read left it: its name alone is looked
  // at then. The look comes first, so a write during the read shows at the next one.
  const std::string path = UserOnPath();
  if (!stampsAsked_ && FileExists(path)) {
    stampsAsked_ = true;
    stampsTell_ = StampsTellOfWrites(path);
  }
  const FileStamp stamp =
      stampsTell_ ? StampOf(path, StampLink::Followed, BoardSettledNs) : FileStamp();
  if (!(boardStamp_.There && boardStamp_.Settled && stamp.SameFileAs(boardStamp_))) {
    boardStamp_ = stamp;
    SharedFile file;
    int rc = file.OpenOrCreate(path, FileAccess::Read, FileShare::DenyWrite);
    if (rc != kDosOk) Fail(rc, kSiteReloadUserOnOpen, file.FailureText());
    // The BBS may rewrite the file without a lock, so it can be shorter by the time
    // it is read: the whole records that came are the table.
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxNodes) * UserOnRecord::kSize);
    size_t got = file.ReadSomeAt(0, bytes.data(), bytes.size());
    int count = static_cast<int>(got / UserOnRecord::kSize);
    for (int i = 0; i < count; ++i)
      board_[static_cast<size_t>(i) + 1] =
          UserOnRecord::Decode(bytes.data() + static_cast<size_t>(i) * UserOnRecord::kSize);
    // Lines past the end are nobody's, not whoever sat there at the last read.
    for (int i = count + 1; i <= kMaxNodes; ++i) board_[static_cast<size_t>(i)] = UserOnRecord();
    boardCount_ = count;
  }
  PutOwnLineBack();
  if (runLock_ != nullptr) runLock_->Keep();
  ReadChatFile(false, false);
}

void NodeTables::PutOwnLineBack() {
  const int n = self_.NodeNumber;
  if (!boardLineWritten_ || !IsNode(n) || !board_[static_cast<size_t>(n)].Name.empty()) return;
  // The BBS rewrote the file without the line this node wrote (fewer lines, or removed
  // it): written back as it was, while the node is still here.
  SharedFile file;
  if (file.OpenOrCreate(UserOnPath(), FileAccess::ReadWrite, FileShare::DenyAll) != kDosOk) return;
  const int64_t at = static_cast<int64_t>(n - 1) * static_cast<int64_t>(UserOnRecord::kSize);
  std::array<uint8_t, UserOnRecord::kSize> bytes{};
  const int64_t records =
      std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(UserOnRecord::kSize);
  // Somebody else's line there meanwhile stays.
  if (records > n - 1 && file.ReadAt(at, bytes.data(), bytes.size()) &&
      !UserOnRecord::Decode(bytes.data()).Name.empty())
    return;
  PadWithBlanks(file, UserOnRecord::kSize, records, n - 1, kSiteRegisterBoardPad);
  bytes = ownLine_.Encode();
  if (!file.WriteAt(at, bytes.data(), bytes.size())) return;
  board_[static_cast<size_t>(n)] = ownLine_;
  boardCount_ = std::max(boardCount_, n);
  boardStamp_ = FileStamp();  // the table is no longer the file as stamped
}

void NodeTables::ReadChatFile(bool denyAll, bool fatalOnOpen) {
  // A registered node that finds CHAT.REC gone, or its record in it gone, registers
  // again (once) and reads the file it wrote: the other nodes still deliver to it.
  const size_t own = self_.NodeNumber;
  for (bool mayRegister = chatRegistered_ && !denyAll && own < kChatRecords;; mayRegister = false) {
    SharedFile file;
    int rc = file.Open(ChatRecPath(), FileAccess::Read,
                       denyAll ? FileShare::DenyAll : FileShare::DenyWrite, FileOwner::Door);
    if (rc == kDosFileNotFound && mayRegister) {
      RegisterAgain();
      continue;
    }
    if (rc != kDosOk) {
      if (fatalOnOpen) FatalError("Error Opening " + self_.ChatDirectory + "CHAT.REC");
      Fail(rc, kSiteChatOpen, file.FailureText());
    }
    int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(ChatRecord::kSize);
    int count = static_cast<int>(std::min<int64_t>(records, kChatRecords));
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * ChatRecord::kSize);
    if (!file.ReadAt(0, bytes.data(), bytes.size()))
      Fail(kDosReadPastEnd, kSiteChatRead, ReadFailureText(file, ChatRecPath()));
    for (int k = 0; k < count; ++k)
      chat_[static_cast<size_t>(k)] =
          ChatRecord::Decode(bytes.data() + static_cast<size_t>(k) * ChatRecord::kSize);
    // Past the end nobody is in the chat, whoever was at the last read.
    for (int k = count; k < kChatRecords; ++k) chat_[static_cast<size_t>(k)] = ChatRecord();
    // Gone is a file too short for it or a blank record in it; a record changed by hand
    // (a node moved to another channel) is left as it is.
    if (mayRegister && ownRecord_.ChatState != kOutOfChat) {
      if (own >= static_cast<size_t>(count) || chat_[own].ChatState == kOutOfChat) {
        file.Close();
        RegisterAgain();
        continue;
      }
    }
    // Whether a node died in the chat is asked only when it is looked at (Chat), so a
    // reload for the logon watch costs no look at anybody's run lock.
    probed_.fill(false);
    readAtMs_ = MonotonicMs();
    return;
  }
}

void NodeTables::RegisterAgain() {
  SharedFile file;
  int rc =
      file.OpenOrCreate(ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  if (rc != kDosOk) Fail(rc, kSiteRegisterChatOpen, file.FailureText());
  const int64_t n = self_.NodeNumber;
  const int64_t records =
      std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(ChatRecord::kSize);
  PadWithBlanks(file, ChatRecord::kSize, records, n, kSiteRegisterChatPad);
  auto bytes = ownRecord_.Encode();
  if (!file.WriteAt(n * static_cast<int64_t>(ChatRecord::kSize), bytes.data(), bytes.size()))
    Fail(kDosWriteFailed, kSiteRegisterChatWrite, file.FailureText());
}

struct NodeTables::DeadNode {
  int Node = 0;
  std::unique_ptr<NodeLock> RunLock;
  std::vector<uint8_t> Note;
};

void NodeTables::ClearDeadNodes(SharedFile& chatFile, int64_t records,
                                const std::vector<UserOnRecord>& lines,
                                std::vector<DeadNode>& dead) {
  const int count = static_cast<int>(std::min<int64_t>(records, kChatRecords));
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * ChatRecord::kSize);
  const int whole =
      static_cast<int>(chatFile.ReadSomeAt(0, bytes.data(), bytes.size()) / ChatRecord::kSize);
  for (int k = 1; k < whole; ++k) {
    if (k == self_.NodeNumber) continue;
    const ChatRecord record =
        ChatRecord::Decode(bytes.data() + static_cast<size_t>(k) * ChatRecord::kSize);
    if (record.ChatState == kOutOfChat) continue;
    // Held while its files go, so the node cannot start meanwhile; a running node's
    // exclusive lock refuses it.
    auto held = std::make_unique<NodeLock>();
    if (held->HoldShared(RunLockPath(k)) != LockOutcome::Taken) continue;
    std::vector<uint8_t> note = held->ReadNote();
    static const UserOnRecord kNobody;
    const size_t line = static_cast<size_t>(k) - 1;
    if (!LeftAsNoted(note, record, line < lines.size() ? lines[line] : kNobody)) continue;
    std::array<uint8_t, ChatRecord::kSize> blank{};
    if (!chatFile.WriteAt(static_cast<int64_t>(k) * static_cast<int64_t>(ChatRecord::kSize),
                          blank.data(), blank.size()))
      Fail(kDosWriteFailed, kSiteClearDeadNode, chatFile.FailureText());
    const std::string mailbox = MailboxPathIn(self_.ChatDirectory, static_cast<uint16_t>(k));
    RemoveMailbox(mailbox);
    // and what it was still showing when it died
    if (FileExists(DrainFileOf(mailbox))) DeleteFile(DrainFileOf(mailbox));
    dead.push_back(DeadNode{k, std::move(held), std::move(note)});
  }
}

void NodeTables::ClearDeadLines(std::vector<DeadNode>& dead) {
  for (DeadNode& node : dead) {
    // As the node would have left it: its own line blanked, then its run file gone, so
    // whoever takes the number next is not taken for the dead.
    SharedFile file;
    const int64_t at =
        static_cast<int64_t>(node.Node - 1) * static_cast<int64_t>(UserOnRecord::kSize);
    std::array<uint8_t, UserOnRecord::kSize> bytes{};
    if (file.Open(UserOnPath(), FileAccess::ReadWrite, FileShare::DenyAll) == kDosOk &&
        file.ReadAt(at, bytes.data(), bytes.size()) &&
        OwnLineLeft(node.Note, UserOnRecord::Decode(bytes.data()), node.Node)) {
      bytes.fill(0);
      file.WriteAt(at, bytes.data(), bytes.size());
    }
    file.Close();
    node.RunLock->RemoveAndRelease();
  }
  dead.clear();
}

void NodeTables::NoteRun() {
  if (runLock_ == nullptr || !chatRegistered_) return;
  RunNote note;
  note.Chat = ownRecord_;
  note.LineWritten = boardLineWritten_;
  note.Line = ownLine_;
  const auto bytes = note.Encode();
  runLock_->Note(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void NodeTables::RegisterInChat() {
  Progress(sink_, "Opening CHAT file");
  for (int i = 1; i <= kMaxNodes; ++i) {
    chat_[static_cast<size_t>(i)].ChatState = kOutOfChat;
    chat_[static_cast<size_t>(i)].Channel = 0;
  }
  const int64_t n = self_.NodeNumber;
  std::vector<DeadNode> dead;
  // Read before CHAT.REC's lock is taken: the BBS may hold USERON.BBS a while.
  const std::vector<UserOnRecord> lines = ReadBoardLines(UserOnPath());
  {
    SharedFile file;
    int rc = file.OpenOrCreate(ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll,
                               FileOwner::Door);
    if (rc != kDosOk) Fail(rc, kSiteRegisterChatOpen, file.FailureText());
    int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(ChatRecord::kSize);
    ClearDeadNodes(file, records, lines, dead);
    PadWithBlanks(file, ChatRecord::kSize, records, n, kSiteRegisterChatPad);

    ChatRecord own;
    own.ChatState = kInChat;
    own.Channel = kFirstChannel;
    switch (self_.ExchangeType) {
      case kExchangeFiles: break;
      case kExchangeCommonMemory:
        // The area was taken and emptied just before; here every node learns where it is.
        own.AreaOffset = self_.AreaOffset;
        own.AreaSegment = self_.AreaSegment;
        break;
      default:
        sink_.FatalLine("FATAL ERROR");
        sink_.FatalLine("DDE Type not supported");
        FatalError("DDE Type not supported");
    }
    auto bytes = own.Encode();
    if (!file.WriteAt(n * static_cast<int64_t>(ChatRecord::kSize), bytes.data(), bytes.size()))
      Fail(kDosWriteFailed, kSiteRegisterChatWrite, file.FailureText());
    ownRecord_ = own;
    chatRegistered_ = true;
    NoteRun();
  }
  ClearDeadLines(dead);
  // Registering asked every run lock afresh: nothing known before it holds.
  liveness_.fill(Liveness());
  ReadChatFile(true, false);
}

void NodeTables::LoadChannelFile() {
  Progress(sink_, "Opening CHANNEL file");
  SharedFile file;
  if (file.Open(ChannelPath(), FileAccess::Read, FileShare::DenyWrite) != kDosOk)
    FatalError("Error Opening " + self_.RaDirectory + "CHANNEL.CHA please run TVXSETUP");
  std::vector<uint8_t> bytes(channels_.size() * ChannelRecord::kSize);
  if (!file.ReadAt(0, bytes.data(), bytes.size()))
    Fail(kDosReadPastEnd, kSiteChannelRead, ReadFailureText(file, ChannelPath()));
  for (size_t i = 0; i < channels_.size(); ++i)
    channels_[i] = ChannelRecord::Decode(bytes.data() + i * ChannelRecord::kSize);
}

bool NodeTables::BoardFileRefused(const SharedFile& file) {
  if (!file.ForeignLinkRefused()) return false;
  if (!boardRefusalTold_ && LogBoardTrouble)
    LogBoardTrouble("Board's file not written: " + file.FailureText());
  boardRefusalTold_ = true;
  return true;
}

void NodeTables::RegisterOnBoard() {
  for (int i = 1; i <= kMaxNodes; ++i) {
    board_[static_cast<size_t>(i)].Name.clear();
    board_[static_cast<size_t>(i)].Line = 0;
  }
  boardStamp_ = FileStamp();
  Progress(sink_, "Opening USERON file");
  const int64_t n = self_.NodeNumber;
  {
    SharedFile file;
    int rc = file.OpenOrCreate(UserOnPath(), FileAccess::ReadWrite, FileShare::DenyAll);
    // Refused, this node's line stays unwritten; the tables are still read through it.
    if (rc != kDosOk && BoardFileRefused(file)) {
      ReloadNodeTables();
      return;
    }
    if (rc != kDosOk) Fail(rc, kSiteRegisterBoardOpen, file.FailureText());
    int64_t records = std::max<int64_t>(0, file.Size()) / static_cast<int64_t>(UserOnRecord::kSize);
    PadWithBlanks(file, UserOnRecord::kSize, records, n, kSiteRegisterBoardPad);
    // Line 0 has no record of its own to write.
    if (n >= 1) {
      const int64_t at = (n - 1) * static_cast<int64_t>(UserOnRecord::kSize);
      std::array<uint8_t, UserOnRecord::kSize> bytes{};
      bool boardWroteIt = false;
      if (!self_.CommandLineLogon) {
        if (!file.ReadAt(at, bytes.data(), bytes.size()))
          Fail(kDosReadPastEnd, kSiteRegisterBoardRead, ReadFailureText(file, UserOnPath()));
        UserOnRecord there = UserOnRecord::Decode(bytes.data());
        boardWroteIt = !self_.MayOwnBoardLine || (!there.Name.empty() && there.Line == n);
      }
      if (boardWroteIt) {
        // The BBS owns this record: only Status changes, every other byte stays.
        bytes[UserOnRecord::kSize - 1] = 0;
      } else {
        UserOnRecord own;
        own.Name = CutText(self_.CallerName, 35);
        own.Line = static_cast<uint8_t>(n);
        own.Baud = self_.CommandLineLogon ? 0 : self_.OwnBaud;
        own.City = self_.CommandLineLogon ? "The SysOps Terminal" : "";
        own.DoNotDisturb = self_.QuietMark ? 1 : 0;
        own.Status = 0;
        bytes = own.Encode();
        boardLineWritten_ = true;
      }
      if (!file.WriteAt(at, bytes.data(), bytes.size()))
        Fail(kDosWriteFailed, kSiteRegisterBoardWrite, file.FailureText());
      ownLine_ = UserOnRecord::Decode(bytes.data());
      NoteRun();
    }
  }
  ReloadNodeTables();
}

void NodeTables::ReloadChatTable() {
  ReadChatFile(false, true);
}

void NodeTables::WriteOwnChatRecord(uint16_t state, uint16_t channel) {
  const int n = self_.NodeNumber;
  ChatRecord own = Chat(n);
  own.ChatState = state;
  own.Channel = channel;
  SharedFile file;
  const int rc = file.Open(ChatRecPath(), FileAccess::Write, FileShare::DenyAll, FileOwner::Door);
  if (rc == kDosFileNotFound && chatRegistered_) {
    // Removed under the running nodes: laid again with this record.
    ownRecord_ = own;
    RegisterAgain();
    NoteRun();
    if (n < kChatRecords) chat_[static_cast<size_t>(n)] = own;
    return;
  }
  if (rc != kDosOk) FatalError("Error Opening " + self_.ChatDirectory + "CHAT.REC");
  if (n < kChatRecords) chat_[static_cast<size_t>(n)] = own;
  auto bytes = own.Encode();
  if (!file.WriteAt(static_cast<int64_t>(n) * static_cast<int64_t>(ChatRecord::kSize), bytes.data(),
                    bytes.size()))
    Fail(kDosWriteFailed, kSiteOwnChatWrite, file.FailureText());
  if (chatRegistered_) ownRecord_ = own;
  NoteRun();
}

void NodeTables::UnregisterFromBoard() {
  // Tried once: when this fails the program ends, and its exit must not try again.
  boardLineWritten_ = false;
  // Noted first: a line the BBS writes after ours is never taken for ours.
  NoteRun();
  SharedFile file;
  int rc = file.Open(UserOnPath(), FileAccess::Write, FileShare::DenyAll);
  if (rc != kDosOk && BoardFileRefused(file)) return;
  if (rc != kDosOk) Fail(rc, kSiteUnregisterBoardOpen, file.FailureText());
  const int64_t n = self_.NodeNumber;
  if (n < 1) return;
  std::array<uint8_t, UserOnRecord::kSize> blank{};
  if (!file.WriteAt((n - 1) * static_cast<int64_t>(UserOnRecord::kSize), blank.data(),
                    blank.size()))
    Fail(kDosWriteFailed, kSiteUnregisterBoardWrite, file.FailureText());
}

void NodeTables::WriteOwnBoardCity(const std::string& city) {
  const int64_t n = self_.NodeNumber;
  if (!boardLineWritten_ || n < 1) return;
  SharedFile file;
  int rc = file.Open(UserOnPath(), FileAccess::ReadWrite, FileShare::DenyAll);
  if (rc != kDosOk && BoardFileRefused(file)) return;
  if (rc != kDosOk) Fail(rc, kSiteOwnCityOpen, file.FailureText());
  const int64_t at = (n - 1) * static_cast<int64_t>(UserOnRecord::kSize);
  std::array<uint8_t, UserOnRecord::kSize> bytes{};
  if (!file.ReadAt(at, bytes.data(), bytes.size()))
    Fail(kDosReadPastEnd, kSiteOwnCityOpen, ReadFailureText(file, UserOnPath()));
  UserOnRecord own = UserOnRecord::Decode(bytes.data());
  own.City = CutText(city, 25);
  ownLine_.City = own.City;
  bytes = own.Encode();
  if (!file.WriteAt(at, bytes.data(), bytes.size()))
    Fail(kDosWriteFailed, kSiteOwnCityWrite, file.FailureText());
}

void NodeTables::UnregisterFromChat() {
  chatRegistered_ = false;  // tried once, as the board's line
  const int n = self_.NodeNumber;
  SharedFile file;
  int rc = file.Open(ChatRecPath(), FileAccess::Write, FileShare::DenyAll, FileOwner::Door);
  // Removed meanwhile: there is no record left to blank.
  if (rc == kDosFileNotFound) {
    if (n < kChatRecords) chat_[static_cast<size_t>(n)] = ChatRecord();
    return;
  }
  if (rc != kDosOk) Fail(rc, kSiteUnregisterChatOpen, file.FailureText());
  std::array<uint8_t, ChatRecord::kSize> blank{};
  if (!file.WriteAt(static_cast<int64_t>(n) * static_cast<int64_t>(ChatRecord::kSize), blank.data(),
                    blank.size()))
    Fail(kDosWriteFailed, kSiteUnregisterChatWrite, file.FailureText());
  if (n < kChatRecords) chat_[static_cast<size_t>(n)] = ChatRecord();
}

}  // namespace tvx
