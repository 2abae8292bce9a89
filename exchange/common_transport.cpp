// The common memory of exchange type 3.
#include "exchange/common_transport.h"

#include "exchange/common_area.h"
#include "exchange/node_exchange.h"
#include "platform/common_pool.h"
#include "platform/text_utils.h"

namespace tvx {

bool CommonTransport::Open() {
  if (x_.Pool == nullptr) return false;
  // Marked as a ringer's when it rings: the others then sleep on their bells.
  ownArea_ = x_.Pool->Allocate(static_cast<uint16_t>(kCommonAreaSize), x_.Self().NodeNumber,
                               PoolProcessId(), static_cast<bool>(x_.RingNode));
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return false;
  InitCommonArea(own);
  return true;
}

CommonArea CommonTransport::OwnAreaBytes() {
  CommonArea area;
  if (x_.Pool == nullptr || ownArea_.Null()) {
    area.Bytes = nullptr;
    return area;
  }
  area.Bytes = x_.Pool->Block(ownArea_, kCommonAreaSize);
  // The pool cut short or damaged under the node: nothing more arrives, and the log says why.
  if (area.Bytes == nullptr && !ownAreaLostTold_ && x_.LogDeliveryTrouble) {
    ownAreaLostTold_ = true;
    x_.LogDeliveryTrouble("Own common area lost: " + x_.Pool->FailureText());
  }
  return area;
}

// The address as last read from CHAT.REC may point anywhere, or at a block freed since.
// A block of the shared layout's 478 bytes is a node that knows no more than that.
CommonArea CommonTransport::AreaOf(uint16_t node, PoolAddress& address) {
  CommonArea area;
  area.Bytes = nullptr;
  if (x_.Pool == nullptr) return area;
  const ChatRecord& record = x_.Tables().Chat(node);
  address.Offset = record.AreaOffset;
  address.Segment = record.AreaSegment;
  if (address.Null()) return area;
  size_t size = 0;
  area.Bytes = x_.Pool->Block(address, kPlainAreaSize, &size);
  area.Size = size;
  return area;
}

CommonArea CommonTransport::AreaOrReport(uint16_t node, const char* what, PoolAddress& address) {
  const CommonArea area = AreaOf(node, address);
  if (area.Bytes == nullptr)
    areaTrouble_.Report(node,
                        std::string(what) + " not delivered to node " + NodeFileText(node) +
                            ": no common area at its address",
                        x_.LogDeliveryTrouble);
  return area;
}

bool& CommonTransport::AreaStuck(uint16_t node, PoolAddress address) {
  StuckArea& entry = stuckAreas_[node <= kMaxNodes ? node : 0];
  // Another area on that line is another session: it starts with a clean slate.
  if (entry.Address.Offset != address.Offset || entry.Address.Segment != address.Segment)
    entry = StuckArea{address, false};
  return entry.Stuck;
}

AreaWaits CommonTransport::WaitsFor(bool stuck) const {
  AreaWaits waits = x_.Waits;
  if (stuck) waits.TryLimitMs = 0;
  return waits;
}

void CommonTransport::Deliver(uint16_t node, const NodeMessage& message) {
  PoolAddress address;
  const CommonArea area = AreaOrReport(node, "Message", address);
  if (area.Bytes == nullptr) return;
  bool& stuck = AreaStuck(node, address);
  // Told once for a spell of trouble: the first loss says why, the rest would only
  // repeat it for every line of the board.
  const PutResult put =
      PutSlotMessage(area, node, x_.Self().NodeNumber, message.FromName, message.Text,
                     WaitsFor(stuck), stuck ? LogSink() : x_.LogDeliveryTrouble);
  stuck = put != PutResult::Put;
  if (put != PutResult::Busy && x_.RingNode) x_.RingNode(node);
  areaTrouble_.Clear(node);
}

void CommonTransport::DeliverYak(uint16_t node, const std::string& text) {
  PoolAddress address;
  const CommonArea area = AreaOrReport(node, "Yak text", address);
  if (area.Bytes == nullptr) return;
  bool& stuck = AreaStuck(node, address);
  const PutResult put = PutAreaYakText(area, node, x_.Self().NodeNumber, text, WaitsFor(stuck),
                                       stuck ? LogSink() : x_.LogDeliveryTrouble);
  if (put == PutResult::Busy) {
    stuck = true;
    x_.Sink().LocalText(AreaBusyNotice(x_.Self().NodeNumber));
  }
  if (put == PutResult::Put && x_.RingNode) x_.RingNode(node);
}

bool CommonTransport::Drain(bool callerTyping, MailboxAfter) {
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return false;
  // Taken out under the area's lock, shown after it: a stalled caller holds nobody up.
  for (const NodeMessage& message : DrainSlots(own, x_.Waits)) {
    if (x_.Ignored(message.FromNode)) continue;
    if (callerTyping) {
      x_.HoldMessage(message.FromNode, message.FromName, message.Text);
      continue;
    }
    x_.Sink().Message(message, x_.Colours.Notice);
    x_.Sink().RunEnded(x_.Colours.Normal);
  }
  return false;
}

bool CommonTransport::DrainYak() {
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return false;
  const std::string text = DrainAreaYakText(own, x_.Waits);
  if (text.empty()) return false;
  x_.Sink().YakText(text, x_.Colours.Notice);
  x_.Sink().RunEnded(x_.Colours.Normal);
  return false;
}

void CommonTransport::SetAreaPartner(uint16_t node) {
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes != nullptr && !::tvx::SetAreaPartner(own, node, x_.Waits) && x_.LogDeliveryTrouble)
    x_.LogDeliveryTrouble("Own common area busy: yak partner not set");
}

void CommonTransport::Close() {
  if (x_.Pool != nullptr && !ownArea_.Null()) x_.Pool->Free(ownArea_);
  ownArea_ = PoolAddress();
}

}  // namespace tvx
