// The chat traffic of exchange type 3: each node's messages and yak text wait in its
// area of the board's common memory instead of in files.
#include "doorio/door_io.h"
#include "exchange/common_area.h"
#include "exchange/node_exchange.h"
#include "platform/common_pool.h"
#include "sysop/text_utils.h"

namespace tvx {

bool NodeExchange::OpenOwnArea() {
  if (Pool == nullptr) return false;
  ownArea_ =
      Pool->Allocate(static_cast<uint16_t>(kCommonAreaSize), self_.NodeNumber, PoolProcessId());
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return false;
  InitCommonArea(own);
  return true;
}

CommonArea NodeExchange::OwnAreaBytes() {
  CommonArea area;
  if (Pool == nullptr || ownArea_.Null()) {
    area.Bytes = nullptr;
    return area;
  }
  area.Bytes = Pool->Block(ownArea_, kCommonAreaSize);
  // The pool cut short or damaged under the node: nothing more arrives, and the log says why.
  if (area.Bytes == nullptr && !ownAreaLostTold_ && LogDeliveryTrouble) {
    ownAreaLostTold_ = true;
    LogDeliveryTrouble("Own common area lost: " + Pool->FailureText());
  }
  return area;
}

// The address as last read from CHAT.REC may point anywhere, or at a block freed since.
// A block of the shared layout's 478 bytes is a node that knows no more than that.
CommonArea NodeExchange::AreaOf(uint16_t node, PoolAddress& address) {
  CommonArea area;
  area.Bytes = nullptr;
  if (Pool == nullptr) return area;
  const ChatRecord& record = tables_.Chat(node);
  address.Offset = record.AreaOffset;
  address.Segment = record.AreaSegment;
  if (address.Null()) return area;
  size_t size = 0;
  area.Bytes = Pool->Block(address, kPlainAreaSize, &size);
  area.Size = size;
  return area;
}

CommonArea NodeExchange::AreaOrReport(uint16_t node, const char* what, PoolAddress& address) {
  const CommonArea area = AreaOf(node, address);
  if (area.Bytes == nullptr)
    areaTrouble_.Report(node,
                        std::string(what) + " not delivered to node " + NodeFileText(node) +
                            ": no common area at its address",
                        LogDeliveryTrouble);
  return area;
}

bool& NodeExchange::AreaStuck(uint16_t node, PoolAddress address) {
  StuckArea& entry = stuckAreas_[node <= kMaxNodes ? node : 0];
  // Another area on that line is another session: it starts with a clean slate.
  if (entry.Address.Offset != address.Offset || entry.Address.Segment != address.Segment)
    entry = StuckArea{address, false};
  return entry.Stuck;
}

AreaWaits NodeExchange::WaitsFor(bool stuck) const {
  AreaWaits waits = Waits;
  if (stuck) waits.TryLimitMs = 0;
  return waits;
}

void NodeExchange::DeliverToArea(uint16_t node, const NodeMessage& message) {
  PoolAddress address;
  const CommonArea area = AreaOrReport(node, "Message", address);
  if (area.Bytes == nullptr) return;
  bool& stuck = AreaStuck(node, address);
  // Told once for a spell of trouble: the first loss says why, the rest would only
  // repeat it for every line of the board.
  const PutResult put = PutSlotMessage(area, node, self_.NodeNumber, message.FromName, message.Text,
                                       WaitsFor(stuck), stuck ? LogSink() : LogDeliveryTrouble);
  stuck = put != PutResult::Put;
  if (put != PutResult::Busy && RingNode) RingNode(node);
  areaTrouble_.Clear(node);
}

void NodeExchange::SendYakToArea(uint16_t node, const std::string& text) {
  PoolAddress address;
  const CommonArea area = AreaOrReport(node, "Yak text", address);
  if (area.Bytes == nullptr) return;
  bool& stuck = AreaStuck(node, address);
  const PutResult put = PutAreaYakText(area, node, self_.NodeNumber, text, WaitsFor(stuck),
                                       stuck ? LogSink() : LogDeliveryTrouble);
  if (put == PutResult::Busy) {
    stuck = true;
    io_.LocalText(AreaBusyNotice(self_.NodeNumber));
  }
  if (put == PutResult::Put && RingNode) RingNode(node);
}

void NodeExchange::DrainOwnSlots(bool callerTyping) {
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return;
  // Taken out under the area's lock, shown after it: a stalled caller holds nobody up.
  for (const NodeMessage& message : DrainSlots(own, Waits)) {
    if (message.FromNode <= kMaxNodes && IgnoredLines[message.FromNode]) continue;
    if (callerTyping) {
      HoldMessage(message.FromNode, message.FromName, message.Text);
      continue;
    }
    io_.TextColour = Colours.Notice;
    io_.PrintForeignLine(DisplayForm(message));
    io_.TextColour = Colours.Normal;
  }
}

void NodeExchange::DrainWhileWaiting() {
  // Not in yak: the slots then wait as the main loop leaves them.
  if (tables_.OwnChat().ChatState == kInYak) return;
  DrainOwnSlots(CallerTypingNow && CallerTypingNow());
}

void NodeExchange::DrainOwnYakText() {
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return;
  const std::string text = DrainAreaYakText(own, Waits);
  if (text.empty()) return;
  io_.TextColour = Colours.Notice;
  for (char ch : text) io_.PrintForeignText(std::string(1, ch));
  io_.TextColour = Colours.Normal;
}

}  // namespace tvx
