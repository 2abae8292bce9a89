#include "exchange/common_area.h"

#include <cstring>

#include "exchange/node_tables.h"
#include "exchange/pascal_text.h"
#include "sysop/text_utils.h"

namespace tvx {

namespace {

// Busy must read 1 while held, as the layout says.
static_assert(__GCC_ATOMIC_TEST_AND_SET_TRUEVAL == 1, "test-and-set must store 1");

constexpr size_t kNameMax = 35, kTextMax = 80;

// One indivisible test-and-set: a separate test and set let two writers both
// find the area free and fill the same slot.
bool TryLock(uint8_t* area) {
  return !__atomic_test_and_set(area + kAreaBusyAt, __ATOMIC_ACQUIRE);
}

void Unlock(uint8_t* area) {
  __atomic_clear(area + kAreaBusyAt, __ATOMIC_RELEASE);
}

int64_t Now(const AreaWaits& waits) {
  return waits.NowMs ? waits.NowMs() : 0;
}

// Tries until `limitMs` have passed since `start`; without a clock, once.
bool LockBy(uint8_t* area, const AreaWaits& waits, int64_t start, int64_t limitMs) {
  if (TryLock(area)) return true;
  if (!waits.NowMs) return false;
  for (int attempt = 1; Now(waits) - start < limitMs; ++attempt) {
    if (waits.Pause) waits.Pause(attempt);
    if (waits.WhileWaiting) waits.WhileWaiting();
    if (TryLock(area)) return true;
  }
  return false;
}

bool LockWithin(uint8_t* area, const AreaWaits& waits, int64_t limitMs) {
  return LockBy(area, waits, Now(waits), limitMs);
}

uint8_t* Slot(uint8_t* area, size_t index) {
  return area + kAreaSlotsAt + index * NodeMessage::kSize;
}

uint16_t SlotSender(uint8_t* area, size_t index) {
  return GetWord(Slot(area, index));
}

// The lowest free slot, or kAreaSlotCount when all are in use.
size_t FreeSlot(uint8_t* area) {
  size_t index = 0;
  while (index < kAreaSlotCount && SlotSender(area, index) != 0) ++index;
  return index;
}

void Report(const LogSink& log, const std::string& text) {
  if (log) log(text);
}

}  // namespace

void InitCommonArea(uint8_t* area) {
  std::memset(area + kAreaPartnerAt, 0, kCommonAreaSize - kAreaPartnerAt);
  Unlock(area);
}

PutResult PutSlotMessage(uint8_t* area, uint16_t toNode, uint16_t fromNode, const std::string& name,
                         const std::string& text, const AreaWaits& waits, const LogSink& log) {
  const std::string target = TwoDigits(toNode);
  if (!LockWithin(area, waits, waits.WriterLimitMs)) {
    Report(log, "Message not delivered to node " + target + ": its common area stayed busy");
    return PutResult::Busy;
  }
  // All four slots full: the lock goes back while this writer waits, so the owner
  // can drain; only an owner that drains nothing in that time loses its oldest.
  const int64_t fullSince = Now(waits);
  int attempt = 0;
  while (FreeSlot(area) == kAreaSlotCount && waits.NowMs &&
         Now(waits) - fullSince < waits.FullSlotsLimitMs) {
    Unlock(area);
    if (waits.Pause) waits.Pause(++attempt);
    if (waits.WhileWaiting) waits.WhileWaiting();
    if (!LockWithin(area, waits, waits.WriterLimitMs)) {
      Report(log, "Message not delivered to node " + target + ": its common area stayed busy");
      return PutResult::Busy;
    }
  }
  NodeMessage message;
  message.FromNode = fromNode;
  message.FromName = CutText(name, kNameMax);
  message.Text = CutText(text, kTextMax);
  const auto bytes = message.Encode();
  size_t index = FreeSlot(area);
  uint16_t lost = 0;
  if (index == kAreaSlotCount) {
    lost = SlotSender(area, 0);
    std::memmove(Slot(area, 0), Slot(area, 1), (kAreaSlotCount - 1) * NodeMessage::kSize);
    index = kAreaSlotCount - 1;
  }
  std::memcpy(Slot(area, index), bytes.data(), bytes.size());
  Unlock(area);
  if (lost == 0) return PutResult::Put;
  // Told after the lock is gone: the log may be slow.
  Report(log, "Message from node " + TwoDigits(lost) + " lost at node " + target +
                  ": its slots stayed full");
  return PutResult::DroppedOldest;
}

PutResult PutAreaYakText(uint8_t* area, uint16_t toNode, uint16_t fromNode, const std::string& text,
                         const AreaWaits& waits, const LogSink& log) {
  if (!LockWithin(area, waits, waits.WriterLimitMs)) {
    Report(log,
           "Yak text not delivered to node " + TwoDigits(toNode) + ": its common area stayed busy");
    return PutResult::Busy;
  }
  // Checked under the lock, so a partner change cannot slip in between.
  if (fromNode == 0 || area[kAreaPartnerAt] != fromNode) {
    Unlock(area);
    return PutResult::NotPartner;
  }
  uint8_t* yak = area + kAreaYakAt;
  std::string waiting = GetPascalText(yak, kAreaYakMax);
  const size_t n = text.size();
  // The n-th character on (counted from 1), at most 80 - n of them: with 80 held
  // and one more typed, the last one held gives way.
  if (n + waiting.size() > kAreaYakMax)
    waiting = n <= waiting.size() && n < kAreaYakMax ? waiting.substr(n - 1, kAreaYakMax - n)
                                                     : std::string();
  PutPascalText(yak, kAreaYakMax, CutText(waiting + text, kAreaYakMax));
  Unlock(area);
  return PutResult::Put;
}

std::vector<NodeMessage> DrainSlots(uint8_t* area) {
  std::vector<NodeMessage> taken;
  if (!TryLock(area)) return taken;
  for (size_t index = 0; index < kAreaSlotCount; ++index) {
    if (SlotSender(area, index) == 0) continue;
    taken.push_back(NodeMessage::Decode(Slot(area, index)));
    PutWord(Slot(area, index), 0);
  }
  Unlock(area);
  return taken;
}

std::string DrainAreaYakText(uint8_t* area) {
  if (!TryLock(area)) return std::string();
  std::string text = GetPascalText(area + kAreaYakAt, kAreaYakMax);
  area[kAreaYakAt] = 0;
  Unlock(area);
  return text;
}

bool SetAreaPartner(uint8_t* area, uint16_t line, const AreaWaits& waits) {
  // Bounded: a writer that died holding the lock must not hang its owner for good.
  if (!LockWithin(area, waits, waits.PartnerLimitMs)) return false;
  area[kAreaYakAt] = 0;
  area[kAreaPartnerAt] = line <= kMaxNodes ? static_cast<uint8_t>(line) : 0;
  Unlock(area);
  return true;
}

std::string AreaBusyNotice(uint16_t ownNode) {
  return "Line [" + TwoDigits(ownNode) + "] DDE Busy";
}

}  // namespace tvx
