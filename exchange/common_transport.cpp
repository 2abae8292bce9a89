// The common memory of exchange type 3.
#include "exchange/common_transport.h"

#include "exchange/common_area.h"
#include "exchange/mailbox_files.h"
#include "platform/common_pool.h"
#include "platform/text_utils.h"

namespace tvx {

bool CommonTransport::Open() {
  if (common_.Pool == nullptr) return false;
  // Marked as a ringer's when it rings: the others then sleep on their bells.
  ownArea_ = common_.Pool->Allocate(static_cast<uint16_t>(kCommonAreaSize), self_.NodeNumber,
                                    PoolProcessId(), static_cast<bool>(common_.RingNode));
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return false;
  InitCommonArea(own);
  return true;
}

CommonArea CommonTransport::OwnAreaBytes() {
  CommonArea area;
  if (common_.Pool == nullptr || ownArea_.Null()) {
    area.Bytes = nullptr;
    return area;
  }
  area.Bytes = common_.Pool->Block(ownArea_, kCommonAreaSize);
  // The pool cut short or damaged under the node: nothing more arrives, and the log says why.
  if (area.Bytes == nullptr && !ownAreaLostTold_ && log_) {
    ownAreaLostTold_ = true;
    log_("Own common area lost: " + common_.Pool->FailureText());
  }
  return area;
}

// The address as last read from CHAT.REC may point anywhere, or at a block freed since.
// A block of the shared layout's 478 bytes is a node that knows no more than that.
CommonArea CommonTransport::AreaOf(uint16_t node, PoolAddress& address) {
  CommonArea area;
  area.Bytes = nullptr;
  if (common_.Pool == nullptr) return area;
  const ChatRecord& record = tables_.Chat(node);
  address.Offset = record.AreaOffset;
  address.Segment = record.AreaSegment;
  if (address.Null()) return area;
  size_t size = 0;
  area.Bytes = common_.Pool->Block(address, kPlainAreaSize, &size);
  area.Size = size;
  return area;
}

CommonArea CommonTransport::AreaOrReport(uint16_t node, const char* what, PoolAddress& address) {
  const CommonArea area = AreaOf(node, address);
  if (area.Bytes == nullptr)
    areaTrouble_.Report(node,
                        std::string(what) + " not delivered to node " + NodeFileText(node) +
                            ": no common area at its address",
                        log_);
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
  AreaWaits waits = common_.Waits;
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
  const PutResult put = PutSlotMessage(area, node, self_.NodeNumber, message.FromName, message.Text,
                                       WaitsFor(stuck), stuck ? LogSink() : log_);
  stuck = put != PutResult::Put;
  if (put != PutResult::Busy && common_.RingNode) common_.RingNode(node);
  areaTrouble_.Clear(node);
}

bool CommonTransport::DeliverYak(uint16_t node, const std::string& text) {
  PoolAddress address;
  const CommonArea area = AreaOrReport(node, "Yak text", address);
  if (area.Bytes == nullptr) return true;
  bool& stuck = AreaStuck(node, address);
  const PutResult put =
      PutAreaYakText(area, node, self_.NodeNumber, text, WaitsFor(stuck), stuck ? LogSink() : log_);
  if (put == PutResult::Busy) stuck = true;
  if (put == PutResult::Put && common_.RingNode) common_.RingNode(node);
  return put != PutResult::Busy;
}

DrainTaken CommonTransport::Drain(MailboxAfter, const RecordTaker& take) {
  DrainTaken taken;
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return taken;
  // Taken out under the area's lock, handed on after it: a stalled caller holds nobody up.
  for (const NodeMessage& message : DrainSlots(own, common_.Waits)) take(message);
  return taken;
}

DrainTaken CommonTransport::DrainYak(MailboxAfter, std::string& text) {
  text.clear();
  DrainTaken taken;
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes == nullptr) return taken;
  text = DrainAreaYakText(own, common_.Waits);
  taken.Found = !text.empty();
  return taken;
}

void CommonTransport::SetAreaPartner(uint16_t node) {
  const CommonArea own = OwnAreaBytes();
  if (own.Bytes != nullptr && !::tvx::SetAreaPartner(own, node, common_.Waits) && log_)
    log_("Own common area busy: yak partner not set");
}

void CommonTransport::Close() {
  if (common_.Pool != nullptr && !ownArea_.Null()) common_.Pool->Free(ownArea_);
  ownArea_ = PoolAddress();
}

}  // namespace tvx
