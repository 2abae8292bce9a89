#include "exchange/node_exchange.h"

#include <utility>

#include "exchange/common_area.h"
#include "platform/program_exit.h"
#include "platform/text_utils.h"
#include "platform/tick_clock.h"
#include "records/board_file_names.h"

namespace tvx {

NodeExchange::NodeExchange(const NodeIdentity& self, NodeTables& tables, DoorIo& io,
                           const ExchangeSettings& settings)
    : Colours(settings.Colours),
      self_(self),
      settings_(settings),
      tables_(tables),
      doorSink_(std::make_unique<DoorSink>(io)),
      sink_(*doorSink_) {}

NodeExchange::NodeExchange(const NodeIdentity& self, NodeTables& tables, IncomingSink& sink,
                           const ExchangeSettings& settings)
    : Colours(settings.Colours), self_(self), settings_(settings), tables_(tables), sink_(sink) {}

std::string NodeExchange::MailboxPath(uint16_t node) const {
  return MailboxPathIn(self_.ChatDirectory, node);
}

std::string NodeExchange::YakPath(uint16_t node) const {
  return YakFile(self_.ChatDirectory, node);
}

NodeExchange::~NodeExchange() = default;

void NodeExchange::UseCommonMemory(CommonMemoryUse common, std::function<bool()> callerTyping) {
  common_ = std::move(common);
  callerTypingNow_ = std::move(callerTyping);
}

Transport& NodeExchange::TransportInUse() {
  if (transport_ == nullptr)
    transport_ = MakeTransport(self_.ExchangeType,
                               TransportGround{self_, tables_, LogDeliveryTrouble, common_});
  if (transport_ == nullptr) UnsupportedType();
  return *transport_;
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
  // Chat() also probes the target's run lock, so a node that died in chat counts as out of it. The
  // line is then dropped without word to the sender, as it is for a node in yak.
  if (tables_.Chat(node).ChatState != kInChat) return;
  NodeMessage message;
  message.FromNode = self_.NodeNumber;
  message.FromName = CutText(self_.CallerName, 35);
  message.Text = CutText(text, 80);
  TransportInUse().Deliver(node, message);
}

void NodeExchange::BroadcastToChannel(const std::string& text) {
  // One read of the tables for the whole broadcast: every delivery still goes by the
  // tables as they were after the line was typed, at a fraction of the cost.
  tables_.ReloadNodeTables();
  DeliverToChannel(text);
}

void NodeExchange::DeliverToChannel(const std::string& text) {
  // Every node CHAT.REC has in the channel, whatever USERON.BBS holds: the BBS may
  // rewrite that with fewer lines while its nodes chat.
  for (int i = 1; i <= kMaxNodes; ++i) {
    // Whether a node in the channel is alive is asked by the delivery, of it alone.
    const ChatRecord& target = tables_.ChatAsWritten(i);
    if (target.ChatState == kInChat && target.Channel == tables_.OwnChat().Channel &&
        i != self_.NodeNumber)
      DeliverAsRead(static_cast<uint16_t>(i), text);
  }
}

void NodeExchange::SayInChannel(const std::string& text) {
  tables_.ReloadNodeTables();
  // Kept before anyone hears it: an answer, kept by its own sender, cannot come first.
  KeepInHistory(text);
  DeliverToChannel(text);
}

void NodeExchange::KeepInHistory(const std::string& text) {
  const uint16_t channel = tables_.OwnChat().Channel;
  if (settings_.HistoryLines <= 0 || channel < 1 || channel > kMaxNodes) return;
  HistoryLine line;
  line.SetTime(LocalTime ? LocalTime() : LocalTimeNow());
  line.FromNode = self_.NodeNumber;
  line.FromName = CutText(self_.CallerName, 35);
  line.Text = CutText(text, 80);
  const std::string trouble = KeepHistoryLine(HistoryPathIn(self_.ChatDirectory, channel), line);
  if (!trouble.empty() && trouble != historyTrouble_ && LogDeliveryTrouble)
    LogDeliveryTrouble(trouble);
  historyTrouble_ = trouble;
}

std::vector<HistoryLine> NodeExchange::ChannelHistory() const {
  return ChannelHistory(tables_.OwnChat().Channel);
}

std::vector<HistoryLine> NodeExchange::ChannelHistory(uint16_t channel) const {
  if (channel < 1 || channel > kMaxNodes) return {};
  return ReadHistory(HistoryPathIn(self_.ChatDirectory, channel), settings_.HistoryLines);
}

void NodeExchange::SendYakText(uint16_t node, const std::string& text) {
  if (!TransportInUse().DeliverYak(node, text)) sink_.LocalText(AreaBusyNotice(self_.NodeNumber));
}

void NodeExchange::TakeRecord(const NodeMessage& message, bool callerTyping,
                              const TrafficManner& manner) {
  if (Ignored(message.FromNode)) return;
  if (callerTyping) {
    HoldMessage(message.FromNode, message.FromName, message.Text);
    return;
  }
  if (!manner.ShownAsNotices) {
    sink_.Message(message, Colours.Incoming);
    return;
  }
  sink_.Message(message, Colours.Notice);
  sink_.RunEnded(Colours.Normal);
}

bool NodeExchange::DrainMailbox(bool callerTyping, MailboxAfter after) {
  Transport& transport = TransportInUse();
  const TrafficManner manner = transport.Manner();
  if (callerTyping && manner.WaitsWhileTyping) return false;
  const DrainTaken taken = transport.Drain(
      after, [&](const NodeMessage& message) { TakeRecord(message, callerTyping, manner); });
  LastDrainRecords = taken.FileRecords;
  // A run of messages ends once; a poll that found no mailbox leaves the colour of the
  // caller's next echo alone.
  if (taken.Found && !manner.ShownAsNotices) sink_.RunEnded(Colours.Normal);
  return taken.More;
}

bool NodeExchange::DrainYakMailbox() {
  Transport& transport = TransportInUse();
  const TrafficManner manner = transport.Manner();
  const DrainTaken taken =
      transport.DrainYak(YakMailboxKept ? MailboxAfter::Kept : MailboxAfter::Removed, yakPiece_);
  if (!taken.Found) return taken.More;
  sink_.YakText(yakPiece_, manner.ShownAsNotices ? Colours.Notice : Colours.Incoming);
  sink_.RunEnded(Colours.Normal);
  return taken.More;
}

void NodeExchange::ClearOwnYakMailbox() {
  TransportInUse().ClearOwnYak(YakMailboxKept);
}

bool NodeExchange::KeepOwnFile(const std::string& path) {
  return TransportInUse().KeepOwnFile(path);
}

void NodeExchange::SetAreaPartner(uint16_t node) {
  TransportInUse().SetAreaPartner(node);
}

void NodeExchange::HoldMessage(uint16_t node, const std::string& name, const std::string& text) {
  NodeMessage message;
  message.FromNode = node;
  message.FromName = CutText(name, 35);
  message.Text = CutText(text, 80);
  for (NodeMessage& held : HeldMessages) {
    // FromNode 0 marks a free slot. Slots fill from the front, which lets HeldWaiting look at the
    // first one alone.
    if (held.FromNode == 0) {
      held = message;
      return;
    }
  }
  // Full: the oldest goes.
  for (size_t i = 1; i < HeldMessages.size(); ++i) HeldMessages[i - 1] = HeldMessages[i];
  // With ten held, slots 1 to 9 have moved to 0 to 8 and the newcomer takes slot 9.
  HeldMessages.back() = message;
}

void NodeExchange::ShowHeldMessages() {
  for (NodeMessage& held : HeldMessages) {
    if (held.FromNode == 0) continue;
    // The line may have been ignored while the caller typed: its message never appears.
    if (Ignored(held.FromNode)) {
      held = NodeMessage();
      continue;
    }
    sink_.Message(held, Colours.Notice);
    sink_.RunEnded(Colours.Normal);
    held = NodeMessage();
  }
}

void NodeExchange::ClearHeldMessages() {
  HeldMessages.fill(NodeMessage());
}

bool NodeExchange::OpenExchange() {
  return TransportInUse().Open();
}

void NodeExchange::CloseExchange() {
  TransportInUse().Close();
}

PoolAddress NodeExchange::OwnArea() const {
  // Asking for the address does not create a transport; before there is one, the answer is a
  // default PoolAddress.
  return transport_ == nullptr ? PoolAddress() : transport_->OwnArea();
}

void NodeExchange::DrainWhileWaiting() {
  // Not in yak: the slots then wait as the main loop leaves them.
  if (tables_.OwnChat().ChatState == kInYak) return;
  DrainMailbox(callerTypingNow_ && callerTypingNow_(), MailboxAfter::Removed);
}

}  // namespace tvx
