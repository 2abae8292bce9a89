#include "exchange/node_exchange.h"

#include "doorio/door_io.h"
#include "platform/shared_file.h"
#include "sysop/program_exit.h"
#include "sysop/text_utils.h"

namespace tvx {

namespace {

constexpr uint8_t kExchangeFiles = 0;
constexpr uint8_t kExchangeCommonMemory = 3;

enum Site : uint16_t {
  kSiteDeliverOpen = 0x0201,
  kSiteDeliverWrite,
  kSiteYakSendOpen,
  kSiteYakSendWrite,
  kSiteDrainCreate,
  kSiteDrainRead,
  kSiteDrainEmpty,
  kSiteDrainDelete,
  kSiteYakDrainCreate,
  kSiteYakDrainRead,
  kSiteYakDrainEmpty,
  kSiteYakDrainDelete,
  kSiteYakClear,
};

[[noreturn]] void Fail(int number, Site site, const std::string& detail = std::string()) {
  RunTimeError(number, ErrorAddress(kSegExchange, site), detail);
}

// Opens the owner's mailbox for a poll. False: nothing to show (it vanished, or
// it could not be opened and has been re-created empty for the next poll to remove).
bool OpenForDrain(SharedFile& file, const std::string& path, Site createSite) {
  int rc = file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  if (rc == kDosOk) return true;
  if (rc == kDosFileNotFound) return false;
  rc = file.Create(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  if (rc != kDosOk) Fail(rc, createSite, file.FailureText());
  return false;
}

// Empties and removes the mailbox before letting go of it: a sender waiting for
// the lock then finds the path gone and starts a new file instead of writing into
// the one just read.
void EmptyAndRemove(SharedFile& file, Site emptySite, Site deleteSite) {
  if (!file.Truncate(0)) Fail(kDosWriteFailed, emptySite);
  if (!file.UnlinkWhileHeld()) Fail(kDosAccessDenied, deleteSite);
  file.Close();
}

// Deletes the own message mailbox; failures do not matter at these points.
void RemoveMailbox(const std::string& path) {
  if (!FileExists(path)) return;
  SharedFile file;
  // Taking the lock first lets a sender that holds it finish, as the refused
  // delete of a busy file did.
  if (file.Open(path, FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door) == kDosOk)
    file.UnlinkWhileHeld();
  else
    DeleteFile(path);
}

}  // namespace

std::string NodeFileText(uint16_t node) {
  return TwoDigits(node);
}

NodeExchange::NodeExchange(const NodeIdentity& self, NodeTables& tables, DoorIo& io)
    : self_(self), tables_(tables), io_(io) {}

std::string NodeExchange::MailboxPath(uint16_t node) const {
  return self_.ChatDirectory + "NODE" + NodeFileText(node) + ".MSG";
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
  io_.PrintLine("FATAL ERROR");
  io_.PrintLine("DDE Type not supported");
  FatalError("DDE Type not supported");
}

void NodeExchange::DeliverMessage(uint16_t node, const std::string& text) {
  tables_.ReloadNodeTables();
  if (tables_.Chat(node).ChatState != kInChat) return;
  NodeMessage message;
  message.FromNode = self_.NodeNumber;
  message.FromName = CutText(self_.CallerName, 35);
  message.Text = CutText(text, 80);

  if (!FileTransport()) return;  // common memory: the message goes into the target's area slots.
  SharedFile file;
  int rc = file.OpenOrCreate(MailboxPath(node), FileAccess::ReadWrite, FileShare::DenyAll,
                             FileOwner::Door);
  if (rc != kDosOk) Fail(rc, kSiteDeliverOpen, file.FailureText());
  // After the last whole record, so a torn tail left by a crashed sender cannot
  // shift every later record.
  int64_t size = file.Size();
  int64_t at = size < 0 ? 0
                        : size / static_cast<int64_t>(NodeMessage::kSize) *
                              static_cast<int64_t>(NodeMessage::kSize);
  auto bytes = message.Encode();
  if (!file.WriteAt(at, bytes.data(), bytes.size())) Fail(kDosWriteFailed, kSiteDeliverWrite);
}

void NodeExchange::BroadcastToChannel(const std::string& text) {
  tables_.ReloadNodeTables();
  // Every delivery re-reads the tables, so each test sees the latest state.
  for (int i = 1; i <= tables_.BoardCount(); ++i) {
    const ChatRecord& target = tables_.Chat(i);
    if (target.ChatState == kInChat && target.Channel == tables_.OwnChat().Channel &&
        i != self_.NodeNumber)
      DeliverMessage(static_cast<uint16_t>(i), text);
  }
}

void NodeExchange::SendYakText(uint16_t node, const std::string& text) {
  if (!FileTransport()) return;  // common memory: the text goes into the partner's area.
  SharedFile file;
  int rc =
      file.OpenOrCreate(YakPath(node), FileAccess::ReadWrite, FileShare::DenyAll, FileOwner::Door);
  if (rc != kDosOk) Fail(rc, kSiteYakSendOpen, file.FailureText());
  if (!file.Append(text.data(), text.size())) Fail(kDosWriteFailed, kSiteYakSendWrite);
}

void NodeExchange::DrainMailbox(bool callerTyping) {
  if (!FileTransport())
    return;  // common memory: the area's slots are drained (and held while typing).
  if (callerTyping) return;
  const std::string path = MailboxPath(self_.NodeNumber);
  // The cheap test first: an empty poll costs one lookup and no open.
  if (!FileExists(path)) return;
  SharedFile file;
  if (!OpenForDrain(file, path, kSiteDrainCreate)) return;

  std::string bytes;
  if (!file.ReadAll(bytes)) Fail(kDosReadPastEnd, kSiteDrainRead);
  io_.TextColour = Colours.Incoming;
  // A torn trailing record (a sender that died mid-write) is dropped with the file.
  for (size_t at = 0; at + NodeMessage::kSize <= bytes.size(); at += NodeMessage::kSize) {
    NodeMessage message = NodeMessage::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
    if (message.FromNode <= kMaxNodes && IgnoredLines[message.FromNode]) continue;
    io_.PrintLine(DisplayForm(message));
  }
  io_.TextColour = Colours.Normal;
  EmptyAndRemove(file, kSiteDrainEmpty, kSiteDrainDelete);
}

void NodeExchange::DrainYakMailbox() {
  if (!FileTransport()) return;  // common memory: the area's yak text is drained.
  const std::string path = YakPath(self_.NodeNumber);
  if (!FileExists(path)) return;
  SharedFile file;
  if (!OpenForDrain(file, path, kSiteYakDrainCreate)) return;

  std::string bytes;
  if (!file.ReadAll(bytes)) Fail(kDosReadPastEnd, kSiteYakDrainRead);
  io_.TextColour = Colours.Incoming;
  for (char ch : bytes) io_.PrintText(std::string(1, ch));
  io_.TextColour = Colours.Normal;
  EmptyAndRemove(file, kSiteYakDrainEmpty, kSiteYakDrainDelete);
}

void NodeExchange::ClearOwnYakMailbox() {
  const std::string path = YakPath(self_.NodeNumber);
  if (!FileExists(path)) return;
  int rc = DeleteFile(path);
  if (rc != kDosOk) Fail(rc, kSiteYakClear);
}

void NodeExchange::SetAreaPartner(uint16_t) {
  if (FileTransport()) return;
  // common memory: the own area names its partner and its yak text is emptied.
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
    io_.TextColour = Colours.Notice;
    io_.PrintLine(DisplayForm(held));
    io_.TextColour = Colours.Normal;
    held = NodeMessage();
  }
}

void NodeExchange::ClearHeldMessages() {
  HeldMessages.fill(NodeMessage());
}

void NodeExchange::CloseExchange() {
  if (!FileTransport()) return;  // common memory: the node's area is freed here.
  RemoveMailbox(MailboxPath(self_.NodeNumber));
}

void NodeExchange::DeleteLeftoverMailbox() {
  RemoveMailbox(MailboxPath(self_.NodeNumber));
}

}  // namespace tvx
