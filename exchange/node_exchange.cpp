#include "exchange/node_exchange.h"

#include <algorithm>

#include "exchange/exchange_type.h"
#include "platform/program_exit.h"
#include "platform/read_failure_text.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"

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
// Anything but a regular file in the mailbox's place (a link, a FIFO, a directory) is
// removed, as at start-up, and the node goes on; what cannot be removed is put in
// `trouble` for the log. `opened`: a mailbox was there and opened, so its colours are
// the caller's.
bool TakePiece(const std::string& mailbox, int64_t unit, int64_t atOnce, int64_t limit,
               const DrainSites& sites, MailboxDrain& drain, std::string& piece,
               std::string& trouble, bool& opened,
               NodeExchange::MailboxAfter after = NodeExchange::MailboxAfter::Removed) {
  using After = NodeExchange::MailboxAfter;
  piece.clear();  // keeps its capacity: a long drain reuses one piece's worth of memory
  trouble.clear();
  opened = false;
  // True when something planted there was dealt with (removed, or left in `trouble`).
  auto planted = [&trouble](const std::string& path) {
    bool removed = false;
    if (RemoveNonRegular(path, &trouble, &removed) != kDosOk) return true;
    return removed;
  };
  const std::string drainPath = DrainFileOf(mailbox);
  if (!drain.Pending) {
    // The cheap test first: an empty poll costs one lookup and no open (a kept mailbox
    // that is empty holds nothing either).
    const NameHolds holds = LookAtName(mailbox);
    if (holds == NameHolds::Nothing) return false;
    if (holds == NameHolds::EmptyFile && after == After::Kept) return false;
    SharedFile file;
    // A kept mailbox is opened for reading alone: its emptying then tells no watcher
    // of a write, and the owner is not woken by its own drain.
    const FileAccess access = after == After::Kept ? FileAccess::Read : FileAccess::ReadWrite;
    int rc = file.Open(mailbox, access, FileShare::DenyAll, FileOwner::Door);
    if (rc == kDosFileNotFound) return false;
    if (rc != kDosOk && planted(mailbox)) return false;
    if (rc != kDosOk) {
      // Re-created empty, for the next poll to remove.
      rc = file.Create(mailbox, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
      if (rc != kDosOk) Fail(rc, sites.Create, file.FailureText());
      return false;
    }
    opened = true;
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
        if (!file.TruncateUnwritten(0)) Fail(kDosWriteFailed, sites.Delete, file.FailureText());
        return false;
      }
      if (!file.UnlinkWhileHeld()) Fail(kDosAccessDenied, sites.Delete, file.FailureText());
      file.Close();
      return FileExists(mailbox);
    }
    if (!file.RenameWhileHeld(drainPath)) Fail(kDosAccessDenied, sites.Move, file.FailureText());
    drain.Pending = true;
    drain.Offset = 0;
  }

  SharedFile file;
  int rc = file.Open(drainPath, FileAccess::ReadWrite, FileShare::Compat, FileOwner::Door);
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

void RemoveMailbox(const std::string& path) {
  if (!FileExists(path)) return;
  SharedFile file;
  // Taking the lock first lets a sender that holds it finish, as the refused
  // delete of a busy file did.
  if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) == kDosOk)
    file.UnlinkWhileHeld();
  else if (RemoveNonRegular(path) == kDosOk && FileExists(path))
    DeleteFile(path);
}

std::string NodeFileText(uint16_t node) {
  return TwoDigits(node);
}

std::string DrainFileOf(const std::string& mailbox) {
  return mailbox.empty() ? mailbox : mailbox.substr(0, mailbox.size() - 1) + "$";
}

NodeExchange::NodeExchange(const NodeIdentity& self, NodeTables& tables, DoorIo& io)
    : self_(self), tables_(tables), doorSink_(std::make_unique<DoorSink>(io)), sink_(*doorSink_) {}

NodeExchange::NodeExchange(const NodeIdentity& self, NodeTables& tables, IncomingSink& sink)
    : self_(self), tables_(tables), sink_(sink) {}

std::string MailboxPathIn(const std::string& chatDirectory, uint16_t node) {
  return chatDirectory + "NODE" + NodeFileText(node) + ".MSG";
}

std::string NodeExchange::MailboxPath(uint16_t node) const {
  return MailboxPathIn(self_.ChatDirectory, node);
}

std::string NodeExchange::YakPath(uint16_t node) const {
  return self_.ChatDirectory + "NODE" + NodeFileText(node) + ".INT";
}

bool NodeExchange::FileTransport() {
  if (self_.ExchangeType == kExchangeFiles) return true;
  if (self_.ExchangeType == kExchangeCommonMemory) return false;
  UnsupportedType();
}

void NodeExchange::UnsupportedType() {
  sink_.FatalLine("FATAL ERROR");
  sink_.FatalLine("DDE Type not supported");
  FatalError("DDE Type not supported");
}

void NodeExchange::DeliverMessage(uint16_t node, const std::string& text) {
  tables_.ReloadNodeTables();
  DeliverAsRead(node, text);
}

void NodeExchange::DeliverAsRead(uint16_t node, const std::string& text) {
  if (tables_.Chat(node).ChatState != kInChat) return;
  NodeMessage message;
  message.FromNode = self_.NodeNumber;
  message.FromName = CutText(self_.CallerName, 35);
  message.Text = CutText(text, 80);

  if (!FileTransport()) {
    DeliverToArea(node, message);
    return;
  }
  SharedFile file;
  int rc = file.OpenOrCreate(MailboxPath(node), FileAccess::ReadWrite, FileShare::DenyAll,
                             FileOwner::Door);
  if (rc != kDosOk) {
    Undelivered(self_, node, rc, kSiteDeliverOpen, file.FailureText(), "Message", mailboxTrouble_,
                LogDeliveryTrouble);
    return;
  }
  // After the last whole record, so a torn tail left by a crashed sender cannot
  // shift every later record.
  const int64_t unit = static_cast<int64_t>(NodeMessage::kSize);
  int64_t size = file.Size();
  int64_t at = size < 0 ? 0 : size / unit * unit;
  if (at / unit >= kMailboxCeilingRecords) {
    mailboxTrouble_.Report(node,
                           "Mailbox of node " + NodeFileText(node) + " is full: messages dropped",
                           LogDeliveryTrouble);
    return;
  }
  auto bytes = message.Encode();
  if (!file.WriteAt(at, bytes.data(), bytes.size())) {
    std::string reason = file.FailureText();
    file.Truncate(at);  // no torn record left behind, when the file lets us
    Undelivered(self_, node, kDosWriteFailed, kSiteDeliverWrite, reason, "Message", mailboxTrouble_,
                LogDeliveryTrouble);
    return;
  }
  mailboxTrouble_.Clear(node);
}

void NodeExchange::BroadcastToChannel(const std::string& text) {
  // One read of the tables for the whole broadcast: every delivery still goes by the
  // tables as they were after the line was typed, at a fraction of the cost.
  tables_.ReloadNodeTables();
  for (int i = 1; i <= tables_.BoardCount(); ++i) {
    // Whether a node in the channel is alive is asked by the delivery, of it alone.
    const ChatRecord& target = tables_.ChatAsWritten(i);
    if (target.ChatState == kInChat && target.Channel == tables_.OwnChat().Channel &&
        i != self_.NodeNumber)
      DeliverAsRead(static_cast<uint16_t>(i), text);
  }
}

void NodeExchange::SendYakText(uint16_t node, const std::string& text) {
  if (!FileTransport()) {
    SendYakToArea(node, text);
    return;
  }
  SharedFile file;
  int rc =
      file.OpenOrCreate(YakPath(node), FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  if (rc != kDosOk) {
    Undelivered(self_, node, rc, kSiteYakSendOpen, file.FailureText(), "Yak text", yakTrouble_,
                LogDeliveryTrouble);
    return;
  }
  int64_t size = file.Size();
  if (size < 0) size = 0;
  if (size + static_cast<int64_t>(text.size()) > kYakCeilingBytes) {
    yakTrouble_.Report(node, "Yak mailbox of node " + NodeFileText(node) + " is full: text dropped",
                       LogDeliveryTrouble);
    return;
  }
  if (!file.WriteAt(size, text.data(), text.size())) {
    std::string reason = file.FailureText();
    file.Truncate(size);  // half a rub-out would garble the partner's screen
    Undelivered(self_, node, kDosWriteFailed, kSiteYakSendWrite, reason, "Yak text", yakTrouble_,
                LogDeliveryTrouble);
    return;
  }
  yakTrouble_.Clear(node);
}

bool NodeExchange::DrainMailbox(bool callerTyping, MailboxAfter after) {
  if (!FileTransport()) {
    DrainOwnSlots(callerTyping);
    return false;
  }
  if (callerTyping) return false;
  std::string& piece = piece_;
  std::string trouble;
  bool opened = false;
  const bool more =
      TakePiece(MailboxPath(self_.NodeNumber), NodeMessage::kSize, kMailboxCeilingRecords,
                kDrainPieceRecords, kMessageSites, messageDrain_, piece, trouble, opened, after);
  ReportOwnTrouble(mailboxTrouble_, trouble);
  LastDrainRecords = static_cast<int64_t>(piece.size() / NodeMessage::kSize);
  // A poll that found no mailbox leaves the colour of the caller's next echo alone.
  if (!opened) return more;
  // Printed only now, with every lock let go: a caller who stops reading stalls
  // this node alone, never a sender.
  for (size_t at = 0; at + NodeMessage::kSize <= piece.size(); at += NodeMessage::kSize) {
    NodeMessage message = NodeMessage::Decode(reinterpret_cast<const uint8_t*>(piece.data()) + at);
    if (message.FromNode <= kMaxNodes && IgnoredLines[message.FromNode]) continue;
    sink_.Message(message, Colours.Incoming);
  }
  sink_.RunEnded(Colours.Normal);
  return more;
}

bool NodeExchange::DrainYakMailbox() {
  if (!FileTransport()) {
    DrainOwnYakText();
    return false;
  }
  std::string& piece = piece_;
  std::string trouble;
  bool opened = false;
  const bool more = TakePiece(YakPath(self_.NodeNumber), 1, kYakCeilingBytes, kYakPieceBytes,
                              kYakSites, yakDrain_, piece, trouble, opened,
                              YakMailboxKept ? MailboxAfter::Kept : MailboxAfter::Removed);
  ReportOwnTrouble(yakTrouble_, trouble);
  if (!opened) return more;
  sink_.YakText(piece, Colours.Incoming);
  sink_.RunEnded(Colours.Normal);
  return more;
}

void NodeExchange::ClearOwnYakMailbox() {
  // Yak text still being shown from an earlier partner goes too.
  yakDrain_ = MailboxDrain();
  const std::string own = YakPath(self_.NodeNumber);
  // A kept mailbox is emptied in place, where the owner's watch stays on it.
  bool emptied = false;
  if (YakMailboxKept) {
    SharedFile file;
    if (file.Open(own, FileAccess::Read, FileShare::DenyAll, FileOwner::Door) == kDosOk) {
      if (!file.TruncateUnwritten(0)) Fail(kDosWriteFailed, kSiteYakClear, file.FailureText());
      emptied = true;
    }
  }
  for (const std::string& path : {own, DrainFileOf(own)}) {
    if (emptied && path == own) continue;
    if (!FileExists(path)) continue;
    std::string failure;
    bool removed = false;
    if (RemoveNonRegular(path, &failure, &removed) != kDosOk) {
      ReportOwnTrouble(yakTrouble_, failure);  // something planted that will not go
      continue;
    }
    if (removed) continue;
    int rc = DeleteFile(path, &failure);
    if (rc != kDosOk) Fail(rc, kSiteYakClear, failure);
  }
}

void NodeExchange::ReportOwnTrouble(DeliveryTrouble& trouble, const std::string& reason) {
  if (reason.empty())
    trouble.Clear(self_.NodeNumber);
  else
    trouble.Report(self_.NodeNumber, "Own mailbox cannot be used: " + reason, LogDeliveryTrouble);
}

bool NodeExchange::KeepOwnFile(const std::string& path) {
  // Read access: the file coming into being is no write for a watcher to wake on.
  SharedFile file;
  if (file.OpenOrCreate(path, FileAccess::Read, FileShare::Compat, FileOwner::Door) == kDosOk)
    return true;
  // Something planted in its place goes, as at a drain, and the mailbox is laid again.
  std::string trouble;
  bool removed = false;
  if (RemoveNonRegular(path, &trouble, &removed) != kDosOk || !removed) {
    ReportOwnTrouble(path == MailboxPath(self_.NodeNumber) ? mailboxTrouble_ : yakTrouble_,
                     trouble);
    return false;
  }
  return file.OpenOrCreate(path, FileAccess::Read, FileShare::Compat, FileOwner::Door) == kDosOk;
}

void NodeExchange::SetAreaPartner(uint16_t node) {
  if (FileTransport()) return;
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes != nullptr && !::tvx::SetAreaPartner(own, node, Waits) && LogDeliveryTrouble)
    LogDeliveryTrouble("Own common area busy: yak partner not set");
}

void NodeExchange::HoldMessage(uint16_t node, const std::string& name, const std::string& text) {
  NodeMessage message;
  message.FromNode = node;
  message.FromName = CutText(name, 35);
  message.Text = CutText(text, 80);
  for (NodeMessage& held : HeldMessages) {
    if (held.FromNode == 0) {
      held = message;
      return;
    }
  }
  // Full: the oldest goes.
  for (size_t i = 1; i < HeldMessages.size(); ++i) HeldMessages[i - 1] = HeldMessages[i];
  HeldMessages.back() = message;
}

void NodeExchange::ShowHeldMessages() {
  for (NodeMessage& held : HeldMessages) {
    if (held.FromNode == 0) continue;
    sink_.Message(held, Colours.Notice);
    sink_.RunEnded(Colours.Normal);
    held = NodeMessage();
  }
}

void NodeExchange::ClearHeldMessages() {
  HeldMessages.fill(NodeMessage());
}

void NodeExchange::CloseExchange() {
  if (!FileTransport()) {
    if (Pool != nullptr && !ownArea_.Null()) Pool->Free(ownArea_);
    ownArea_ = PoolAddress();
    return;
  }
  RemoveMailbox(MailboxPath(self_.NodeNumber));
  // Unshown traffic goes with the session; NODEnn.INT itself stays for the next /y to clear.
  RemoveDrainFiles();
}

void NodeExchange::DeleteLeftoverMailbox() {
  RemoveMailbox(MailboxPath(self_.NodeNumber));
  // Also a drain an earlier session did not finish.
  RemoveDrainFiles();
}

void NodeExchange::RemoveDrainFiles() {
  messageDrain_ = MailboxDrain();
  yakDrain_ = MailboxDrain();
  for (const std::string& path : {MailboxPath(self_.NodeNumber), YakPath(self_.NodeNumber)})
    if (FileExists(DrainFileOf(path))) DeleteFile(DrainFileOf(path));
}

}  // namespace tvx
