#include "tools/board_state.h"

#include <sys/stat.h>

#include <array>

#include "exchange/dead_node.h"
#include "exchange/node_exchange.h"
#include "platform/node_lock.h"
#include "platform/shared_file.h"
#include "records/board_file_names.h"
#include "tools/board_writer.h"

namespace tvx {

namespace {

// -1 when there is no such file (a link is not followed).
int64_t SizeOf(const std::string& path) {
  struct stat st {};
  // Any lstat failure gives -1, so a path that may not be searched looks the same as a missing
  // file.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// One missing file counts as 0 bytes: -1 and 12 give 12, -1 and 0 give 0. Only two missing files
// give -1, so 0 still says that a file is there.
int64_t SizeOfBoth(const std::string& a, const std::string& b) {
  int64_t x = SizeOf(a), y = SizeOf(b);
  if (x < 0 && y < 0) return -1;
  return (x < 0 ? 0 : x) + (y < 0 ? 0 : y);
}

NodeProcess ProcessOf(const std::string& runLock) {
  bool exists = false;
  // The probe fills in `exists`, so the flag is read only after it; a held lock decides the answer
  // whatever the flag says.
  if (LockHeldElsewhere(runLock, exists)) return NodeProcess::Running;
  return exists ? NodeProcess::Gone : NodeProcess::NoLock;
}

// As the door removes a mailbox: a sender holding it finishes first.
bool RemoveDoorFile(const std::string& path) {
  // False means nothing was removed, so the caller does not report a file that was never there.
  if (!FileExists(path)) return false;
  SharedFile file;
  if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) == kDosOk)
    return file.UnlinkWhileHeld();
  // A link, a FIFO or an empty directory in its place goes as the door's start-up removes it.
  bool removed = false;
  if (RemoveNonRegular(path, nullptr, &removed) != kDosOk) return false;
  return removed || DeleteFile(path) == kDosOk;
}

// Blanks record `index` when the file has it; true when it was written.
bool BlankRecord(const std::string& path, size_t recordSize, int64_t index, FileOwner owner) {
  SharedFile file;
  if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, owner) != kDosOk) return false;
  const int64_t at = index * static_cast<int64_t>(recordSize);
  // Keeps a write from lengthening the file: blanking index 2 needs at least three whole records.
  if (file.Size() < at + static_cast<int64_t>(recordSize)) return false;
  std::vector<uint8_t> blank(recordSize, 0);
  return file.WriteAt(at, blank.data(), blank.size());
}

}  // namespace

std::string BoardPaths::UserOn() const {
  return UserOnFile(RaDirectory);
}
std::string BoardPaths::RunLock(int node) const {
  return RunLockFile(ChatDirectory, node);
}
std::string BoardPaths::Mailbox(int node) const {
  return MailboxFile(ChatDirectory, node);
}
std::string BoardPaths::Yak(int node) const {
  return YakFile(ChatDirectory, node);
}
std::string BoardPaths::Notice(int node) const {
  return NoticeFile(RaDirectory, node);
}

std::vector<NodeState> ReadBoardState(const BoardPaths& paths) {
  const std::vector<ChatRecord> chat = ReadChatRec(paths.ChatRec());
  const std::vector<UserOnRecord> users = ReadUserOn(paths.UserOn());
  std::vector<NodeState> nodes;
  for (int k = 1; k <= kMaxNodes; ++k) {
    NodeState n;
    n.Node = k;
    n.HasChatRecord = static_cast<size_t>(k) < chat.size();
    if (n.HasChatRecord) n.Chat = chat[static_cast<size_t>(k)];
    n.HasUserOn = static_cast<size_t>(k) <= users.size();
    if (n.HasUserOn) n.User = users[static_cast<size_t>(k - 1)];
    n.Process = ProcessOf(paths.RunLock(k));
    n.MailboxBytes = SizeOf(paths.Mailbox(k));
    n.YakBytes = SizeOf(paths.Yak(k));
    n.DrainBytes = SizeOfBoth(DrainFileOf(paths.Mailbox(k)), DrainFileOf(paths.Yak(k)));
    n.NoticeBytes = SizeOf(paths.Notice(k));
    bool inChat = n.HasChatRecord && n.Chat.ChatState != kOutOfChat;
    bool onBoard = n.HasUserOn && !n.User.Name.empty();
    // A run file nobody holds, with nothing else of the node left, is no node: mend has
    // nothing to clear there, and it marks nothing.
    bool files = n.MailboxBytes >= 0 || n.YakBytes >= 0 || n.DrainBytes >= 0 ||
                 n.NoticeBytes >= 0 || n.Process == NodeProcess::Running;
    if (inChat || onBoard || files) nodes.push_back(n);
  }
  return nodes;
}

std::vector<std::string> MendDeadNodes(const BoardPaths& paths) {
  std::vector<std::string> done;
  for (int k = 1; k <= kMaxNodes; ++k) {
    const std::string runLock = paths.RunLock(k);
    if (!FileExists(runLock)) continue;
    // Held while its files go: the node cannot start meanwhile, and a running
    // node's exclusive lock refuses it.
    NodeLock dead;
    if (dead.HoldShared(runLock) != LockOutcome::Taken) continue;
    std::vector<std::string> what;
    const std::vector<ChatRecord> chat = ReadChatRec(paths.ChatRec());
    const std::vector<UserOnRecord> users = ReadUserOn(paths.UserOn());
    static const ChatRecord kBlankRecord;
    static const UserOnRecord kNobody;
    const ChatRecord& record =
        static_cast<size_t>(k) < chat.size() ? chat[static_cast<size_t>(k)] : kBlankRecord;
    const UserOnRecord& line =
        static_cast<size_t>(k) <= users.size() ? users[static_cast<size_t>(k - 1)] : kNobody;
    // Records written since it died are somebody else's, as the door's rule has it.
    const std::vector<uint8_t> note = dead.ReadNote();
    if (record.ChatState != kOutOfChat && !LeftAsNoted(note, record, line)) continue;
    const bool diedInChat = record.ChatState != kOutOfChat;
    if (diedInChat && BlankRecord(paths.ChatRec(), ChatRecord::kSize, k, FileOwner::Door))
      what.push_back("CHAT.REC record");
    // A line the node wrote itself (a link's, a local logon's) goes even when a start
    // already cleared its record.
    if (!line.Name.empty() && (diedInChat || OwnLineLeft(note, line, k)) &&
        BlankRecord(paths.UserOn(), UserOnRecord::kSize, k - 1, FileOwner::Board))
      what.push_back("USERON.BBS line");
    // A running node keeps its mailboxes in place, empty: one it left so held nothing,
    // and goes without a word.
    for (const std::string& file : {paths.Mailbox(k), paths.Yak(k), DrainFileOf(paths.Mailbox(k)),
                                    DrainFileOf(paths.Yak(k))}) {
      const bool held = LookAtName(file) != NameHolds::EmptyFile;
      if (RemoveDoorFile(file) && held) what.push_back(file.substr(file.rfind('/') + 1));
    }
    // Cleared, it marks nothing any more: whoever takes the number next is not the dead.
    dead.RemoveAndRelease();
    if (what.empty()) continue;
    std::string report = "node " + std::to_string(k) + ": cleared";
    for (size_t i = 0; i < what.size(); ++i) report += (i == 0 ? " " : ", ") + what[i];
    done.push_back(report);
  }
  return done;
}

}  // namespace tvx
