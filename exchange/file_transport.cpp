// The mailbox files of exchange type 0.
#include "exchange/file_transport.h"

#include <algorithm>

#include "exchange/mailbox_files.h"
#include "platform/program_exit.h"
#include "platform/read_failure_text.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"

namespace tvx {

namespace {

enum Site : uint16_t {
  kSiteDeliverOpen = 0x0201,
  kSiteDeliverWrite,
  kSiteYakSendOpen,
  kSiteYakSendWrite,
  kSiteDrainCreate,
  kSiteDrainRead,
  kSiteDrainMove,
  kSiteDrainDelete,
  kSiteYakDrainCreate,
  kSiteYakDrainRead,
  kSiteYakDrainMove,
  kSiteYakDrainDelete,
  kSiteYakClear,
};

[[noreturn]] void Fail(int number, Site site, const std::string& detail) {
  RunTimeError(number, ErrorAddress(kSegExchange, site), detail);
}

std::string CannotBeUsed(const std::string& reason) {
  return "Own mailbox cannot be used: " + reason;
}

// The sites of one own mailbox's drain.
struct DrainSites {
  Site Create, Read, Move, Delete;
};
constexpr DrainSites kMessageSites{kSiteDrainCreate, kSiteDrainRead, kSiteDrainMove,
                                   kSiteDrainDelete};
constexpr DrainSites kYakSites{kSiteYakDrainCreate, kSiteYakDrainRead, kSiteYakDrainMove,
                               kSiteYakDrainDelete};

// One piece of an own mailbox, in whole units (records, or bytes for yak text); returns
// true when more is waiting.
//
// What the mailbox holds up to `atOnce` units (what senders can fill it with) is read at
// once under the lock, and the mailbox emptied in place or removed. A longer one (written
// by something that keeps no ceiling) is only moved to its drain file under the lock, and
// the lock goes at once: a sender waiting for it finds the path gone and starts a new
// mailbox, so nobody ever writes into the drain file (senders write only while they hold
// the lock on the file at the path). The owner then reads the drain file at its own pace,
// `limit` units per turn, keeping nobody waiting while it prints; a new mailbox is not
// touched until the drain file is finished, so order holds, and the offset kept in memory
// means nothing is shown twice. A node that dies mid-drain leaves the drain file to its
// next start-up, which removes it with the mailbox.
//
// Anything but a regular file in the mailbox's place (a link, a FIFO, a directory, a second
// name of a file that lives elsewhere) is removed, as at start-up, and the node goes on;
// what cannot be removed is put in `trouble` for the log. Another user's file, or one this
// node cannot empty, is put aside as its drain file (what it holds is shown from there)
// and the mailbox laid anew; `trouble` says so once. `opened`: a mailbox was there and
// opened, so its colours are the caller's.
// `lookFirst`: the mailbox is drained whether or not word came that it was written (the
// yak's, on every turn), so most drains find it empty.
bool TakePiece(const std::string& mailbox, int64_t unit, int64_t atOnce, int64_t limit,
               const DrainSites& sites, MailboxDrain& drain, std::string& piece,
               std::string& trouble, bool& opened, MailboxAfter after, bool lookFirst) {
  using After = MailboxAfter;
  piece.clear();  // keeps its capacity: a long drain reuses one piece's worth of memory
  trouble.clear();
  opened = false;
  // True when something planted there was dealt with (removed, or left in `trouble`).
  auto planted = [&trouble](const std::string& path) {
    bool removed = false;
    if (RemoveNonRegular(path, &trouble, &removed) != kDosOk) {
      trouble = CannotBeUsed(trouble);
      return true;
    }
    return removed;
  };
  const std::string drainPath = DrainFileOf(mailbox);
  if (!drain.Pending) {
    // The cheap test first: an empty poll costs one lookup and no open. A kept mailbox
    // drained on word that it was written is there, and the look would only cost.
    if (after != After::Kept || lookFirst) {
      const NameHolds holds = LookAtName(mailbox);
      if (holds == NameHolds::Nothing) return false;
      if (holds == NameHolds::EmptyFile && after == After::Kept) return false;
    }
    SharedFile file;
    // A kept mailbox is opened for reading alone: its emptying then tells no watcher
    // of a write, and the owner is not woken by its own drain.
    const FileAccess access = after == After::Kept ? FileAccess::Read : FileAccess::ReadWrite;
    int rc = file.Open(mailbox, access, FileShare::DenyAll, FileOwner::ThisNode);
    // Another user's file may be this user's to read alone: it is put aside below.
    if (rc != kDosOk && file.PermissionRefused() && access != FileAccess::Read)
      rc = file.Open(mailbox, FileAccess::Read, FileShare::DenyAll, FileOwner::ThisNode);
    if (rc == kDosFileNotFound) return false;
    if (rc != kDosOk && planted(mailbox)) return false;
    if (rc != kDosOk) {
      // A regular file this user may not even read holds nothing it can show: its name
      // goes, and the mailbox is laid anew.
      if (file.PermissionRefused()) {
        std::string failure;
        if (DeleteFile(mailbox, &failure) != kDosOk) trouble = CannotBeUsed(failure);
        return false;
      }
      // Re-created empty, for the next poll to remove.
      rc = file.Create(mailbox, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
      if (rc != kDosOk) Fail(rc, sites.Create, file.FailureText());
      return false;
    }
    // Put aside under the lock, as a long one is moved: a sender waiting for it finds the
    // path gone and lays a mailbox of this user's. `shown` units are already taken.
    auto putAside = [&](const char* why, int64_t shown) {
      if (!file.RenameWhileHeld(drainPath)) return false;
      trouble = "Own mailbox " + mailbox + " " + why + ": put aside and laid anew";
      drain.Pending = true;
      drain.Offset = shown;
      return true;
    };
    opened = true;
    if (file.OthersOwn()) {
      if (!putAside("was another user's file", 0)) {
        trouble = CannotBeUsed(file.FailureText() + " (another user's file)");
        return false;
      }
    } else {
      // Empty, it is a sender's that has just begun it and waits for the lock to write:
      // moving it away on every look would send the sender off to begin another, again
      // and again. A tidying poll removes it (a storm's leftover): once, not every look.
      const int64_t size = file.Size();
      if (size == 0) {
        if (after == After::TidiedWhenEmpty && !file.UnlinkWhileHeld())
          Fail(kDosAccessDenied, sites.Delete, file.FailureText());
        return false;
      }
      // What fits is read under the lock and the mailbox emptied at once: one change, not
      // a move and a removal.
      const int64_t held = size < 0 ? 0 : size / unit * unit;
      if (held <= atOnce * unit) {
        piece.resize(static_cast<size_t>(held));
        if (!file.ReadAt(0, piece.data(), piece.size()))
          Fail(kDosReadPastEnd, sites.Read, ReadFailureText(file, mailbox));
        if (after == After::Kept) {
          if (file.TruncateUnwritten(0)) return false;
          // What was read is shown now; the drain file goes at the next piece.
          if (putAside("could not be emptied", held)) return true;
          Fail(kDosWriteFailed, sites.Delete, file.FailureText());
        }
        if (!file.UnlinkWhileHeld()) Fail(kDosAccessDenied, sites.Delete, file.FailureText());
        file.Close();
        return FileExists(mailbox);
      }
      if (!file.RenameWhileHeld(drainPath)) Fail(kDosAccessDenied, sites.Move, file.FailureText());
      drain.Pending = true;
      drain.Offset = 0;
    }
  }

  SharedFile file;
  // Read alone: a file put aside may be another user's.
  int rc = file.Open(drainPath, FileAccess::Read, FileShare::Compat, FileOwner::Door);
  if (rc == kDosFileNotFound || (rc != kDosOk && planted(drainPath))) {
    drain = MailboxDrain();
    return false;
  }
  if (rc != kDosOk) Fail(rc, sites.Read, file.FailureText());
  opened = true;
  // A torn trailing record (a sender that died mid-write) is dropped with the file.
  const int64_t size = file.Size();
  const int64_t whole = size < 0 ? 0 : size / unit * unit;
  const int64_t take = std::max<int64_t>(0, std::min(whole - drain.Offset, limit * unit));
  piece.resize(static_cast<size_t>(take));
  if (!file.ReadAt(drain.Offset, piece.data(), piece.size()))
    Fail(kDosReadPastEnd, sites.Read, ReadFailureText(file, drainPath));
  drain.Offset += take;
  if (drain.Offset < whole) return true;
  if (!file.UnlinkWhileHeld()) Fail(kDosAccessDenied, sites.Delete, file.FailureText());
  drain = MailboxDrain();
  // What came meanwhile is next.
  return FileExists(mailbox);
}

// A write into a node's mailbox failed. Another node's trouble stays on its side:
// the line is not delivered, the log is told, the session goes on. The own
// mailbox failing is this node's own trouble and ends the program.
void Undelivered(const NodeIdentity& self, uint16_t node, int number, Site site,
                 const std::string& reason, const char* what, DeliveryTrouble& trouble,
                 const LogSink& log) {
  if (node == self.NodeNumber) Fail(number, site, reason);
  trouble.Report(node,
                 std::string(what) + " not delivered to node " + NodeFileText(node) + ": " + reason,
                 log);
}

}  // namespace

std::string FileTransport::MailboxPath(uint16_t node) const {
  return MailboxPathIn(self_.ChatDirectory, node);
}

std::string FileTransport::YakPath(uint16_t node) const {
  return YakFile(self_.ChatDirectory, node);
}

bool FileTransport::Open() {
  // A leftover mailbox of this node goes before it registers.
  RemoveMailbox(MailboxPath(self_.NodeNumber));
  // Also a drain an earlier session did not finish.
  RemoveDrainFiles();
  return true;
}

void FileTransport::Deliver(uint16_t node, const NodeMessage& message) {
  SharedFile file;
  int rc = file.OpenOrCreate(MailboxPath(node), FileAccess::ReadWrite, FileShare::DenyAll,
                             FileOwner::Door);
  if (rc != kDosOk) {
    tables_.AskLivenessAgain(node);
    Undelivered(self_, node, rc, kSiteDeliverOpen, file.FailureText(), "Message", mailboxTrouble_,
                log_);
    return;
  }
  // After the last whole record, so a torn tail left by a crashed sender cannot
  // shift every later record.
  const int64_t unit = static_cast<int64_t>(NodeMessage::kSize);
  int64_t size = file.Size();
  int64_t at = size < 0 ? 0 : size / unit * unit;
  if (at / unit >= kMailboxCeilingRecords) {
    // Nobody takes from it: a node believed alive may have died since it was asked.
    file.Close();
    tables_.AskLivenessAgain(node);
    if (tables_.Chat(node).ChatState != kInChat) return;
    mailboxTrouble_.Report(
        node, "Mailbox of node " + NodeFileText(node) + " is full: messages dropped", log_);
    return;
  }
  auto bytes = message.Encode();
  if (!file.WriteAt(at, bytes.data(), bytes.size())) {
    std::string reason = file.FailureText();
    file.Truncate(at);  // no torn record left behind, when the file lets us
    tables_.AskLivenessAgain(node);
    Undelivered(self_, node, kDosWriteFailed, kSiteDeliverWrite, reason, "Message", mailboxTrouble_,
                log_);
    return;
  }
  mailboxTrouble_.Clear(node);
}

bool FileTransport::DeliverYak(uint16_t node, const std::string& text) {
  SharedFile file;
  int rc =
      file.OpenOrCreate(YakPath(node), FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  if (rc != kDosOk) {
    Undelivered(self_, node, rc, kSiteYakSendOpen, file.FailureText(), "Yak text", yakTrouble_,
                log_);
    return true;
  }
  int64_t size = file.Size();
  if (size < 0) size = 0;
  if (size + static_cast<int64_t>(text.size()) > kYakCeilingBytes) {
    yakTrouble_.Report(node, "Yak mailbox of node " + NodeFileText(node) + " is full: text dropped",
                       log_);
    return true;
  }
  if (!file.WriteAt(size, text.data(), text.size())) {
    std::string reason = file.FailureText();
    file.Truncate(size);  // half a rub-out would garble the partner's screen
    Undelivered(self_, node, kDosWriteFailed, kSiteYakSendWrite, reason, "Yak text", yakTrouble_,
                log_);
    return true;
  }
  yakTrouble_.Clear(node);
  return true;
}

DrainTaken FileTransport::Drain(MailboxAfter after, const RecordTaker& take) {
  std::string& piece = piece_;
  std::string trouble;
  DrainTaken taken;
  taken.More = TakePiece(MailboxPath(self_.NodeNumber), NodeMessage::kSize, kMailboxCeilingRecords,
                         kDrainPieceRecords, kMessageSites, messageDrain_, piece, trouble,
                         taken.Found, after, false);
  ReportOwnTrouble(mailboxTrouble_, trouble);
  taken.FileRecords = static_cast<int64_t>(piece.size() / NodeMessage::kSize);
  // Handed on only now, with every lock let go: a caller who stops reading stalls
  // this node alone, never a sender.
  for (size_t at = 0; at + NodeMessage::kSize <= piece.size(); at += NodeMessage::kSize)
    take(NodeMessage::Decode(reinterpret_cast<const uint8_t*>(piece.data()) + at));
  return taken;
}

DrainTaken FileTransport::DrainYak(MailboxAfter after, std::string& text) {
  std::string trouble;
  DrainTaken taken;
  taken.More = TakePiece(YakPath(self_.NodeNumber), 1, kYakCeilingBytes, kYakPieceBytes, kYakSites,
                         yakDrain_, text, trouble, taken.Found, after, true);
  ReportOwnTrouble(yakTrouble_, trouble);
  return taken;
}

void FileTransport::ClearOwnYak(bool kept) {
  // Yak text still being shown from an earlier partner goes too.
  yakDrain_ = MailboxDrain();
  const std::string own = YakPath(self_.NodeNumber);
  // A kept mailbox is emptied in place, where the owner's watch stays on it.
  bool emptied = false;
  if (kept) {
    SharedFile file;
    // Another user's, or one that will not be emptied, goes as a drain file does.
    if (file.Open(own, FileAccess::Read, FileShare::DenyAll, FileOwner::Door) == kDosOk)
      emptied = !file.OthersOwn() && file.TruncateUnwritten(0);
  }
  for (const std::string& path : {own, DrainFileOf(own)}) {
    if (emptied && path == own) continue;
    if (!FileExists(path)) continue;
    std::string failure;
    bool removed = false;
    if (RemoveNonRegular(path, &failure, &removed) != kDosOk) {
      ReportOwnTrouble(yakTrouble_, CannotBeUsed(failure));  // something planted that will not go
      continue;
    }
    if (removed) continue;
    int rc = DeleteFile(path, &failure);
    if (rc != kDosOk) Fail(rc, kSiteYakClear, failure);
  }
}

void FileTransport::ReportOwnTrouble(DeliveryTrouble& trouble, const std::string& text) {
  const uint16_t own = self_.NodeNumber;
  if (text.empty())
    trouble.Clear(own);
  else
    trouble.Report(own, text, log_);
}

bool FileTransport::KeepOwnFile(const std::string& path) {
  // Read access: the file coming into being is no write for a watcher to wake on.
  SharedFile file;
  if (file.OpenOrCreate(path, FileAccess::Read, FileShare::Compat, FileOwner::Door) == kDosOk)
    return true;
  // Something planted in its place goes, as at a drain, and the mailbox is laid again.
  std::string trouble;
  bool removed = false;
  if (RemoveNonRegular(path, &trouble, &removed) != kDosOk || !removed) {
    ReportOwnTrouble(path == MailboxPath(self_.NodeNumber) ? mailboxTrouble_ : yakTrouble_,
                     trouble.empty() ? trouble : CannotBeUsed(trouble));
    return false;
  }
  return file.OpenOrCreate(path, FileAccess::Read, FileShare::Compat, FileOwner::Door) == kDosOk;
}

void FileTransport::Close() {
  RemoveMailbox(MailboxPath(self_.NodeNumber));
  // Unshown traffic goes with the session; NODEnn.INT itself stays for the next /y to clear.
  RemoveDrainFiles();
}

void FileTransport::RemoveDrainFiles() {
  messageDrain_ = MailboxDrain();
  yakDrain_ = MailboxDrain();
  const uint16_t own = self_.NodeNumber;
  for (const std::string& path : {MailboxPath(own), YakPath(own)})
    if (FileExists(DrainFileOf(path))) DeleteFile(DrainFileOf(path));
}

}  // namespace tvx
