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
  uint8_t* own = OwnAreaBytes();
  if (own == nullptr) return false;
  InitCommonArea(own);
  return true;
}

uint8_t* NodeExchange::OwnAreaBytes() {
  if (Pool == nullptr || ownArea_.Null()) return nullptr;
  return Pool->Block(ownArea_, kCommonAreaSize);
}

// The address as last read from CHAT.REC may point anywhere, or at a block freed since.
uint8_t* NodeExchange::AreaOf(uint16_t node) {
  if (Pool == nullptr) return nullptr;
  const ChatRecord& record = tables_.Chat(node);
  PoolAddress address;
  address.Offset = record.AreaOffset;
  address.Segment = record.AreaSegment;
  if (address.Null()) return nullptr;
  return Pool->Block(address, kCommonAreaSize);
}

uint8_t* NodeExchange::AreaOrReport(uint16_t node, const char* what) {
  uint8_t* area = AreaOf(node);
  if (area == nullptr)
    areaTrouble_.Report(node,
                        std::string(what) + " not delivered to node " + NodeFileText(node) +
                            ": no common area at its address",
                        LogDeliveryTrouble);
  return area;
}

void NodeExchange::DeliverToArea(uint16_t node, const NodeMessage& message) {
  uint8_t* area = AreaOrReport(node, "Message");
  if (area == nullptr) return;
  if (PutSlotMessage(area, node, self_.NodeNumber, message.FromName, message.Text, Waits,
                     LogDeliveryTrouble) == PutResult::Put &&
      RingNode)
    RingNode(node);
  areaTrouble_.Clear(node);
}

void NodeExchange::SendYakToArea(uint16_t node, const std::string& text) {
  uint8_t* area = AreaOrReport(node, "Yak text");
  if (area == nullptr) return;
  const PutResult put =
      PutAreaYakText(area, node, self_.NodeNumber, text, Waits, LogDeliveryTrouble);
  if (put == PutResult::Busy) io_.LocalText(AreaBusyNotice(self_.NodeNumber));
  if (put == PutResult::Put && RingNode) RingNode(node);
}

void NodeExchange::DrainOwnSlots(bool callerTyping) {
  uint8_t* own = OwnAreaBytes();
  if (own == nullptr) return;
  // Taken out under the area's lock, shown after it: a stalled caller holds nobody up.
  for (const NodeMessage& message : DrainSlots(own)) {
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
  uint8_t* own = OwnAreaBytes();
  if (own == nullptr) return;
  const std::string text = DrainAreaYakText(own);
  if (text.empty()) return;
  io_.TextColour = Colours.Notice;
  for (char ch : text) io_.PrintForeignText(std::string(1, ch));
  io_.TextColour = Colours.Normal;
}

}  // namespace tvx
