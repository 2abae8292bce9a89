#include "exchange/common_area.h"

#include <cstring>

#include "exchange/node_tables.h"
#include "exchange/pascal_text.h"
#include "sysop/text_utils.h"

namespace tvx {

namespace {

// Busy must read 1 while held, as the layout says.
static_assert(__GCC_ATOMIC_TEST_AND_SET_TRUEVAL == 1, "test-and-set must store 1");
static_assert(kPlainAreaSize == 478, "the shared layout");
static_assert(kAreaHolderAt % 4 == 0 && kAreaHolderAt >= kOwnYakAreaSize, "holder word");

constexpr size_t kNameMax = 35, kTextMax = 80;
constexpr size_t kSlotTextAt = 38;

int32_t* HolderWord(CommonArea area) {
  return reinterpret_cast<int32_t*>(area.Bytes + kAreaHolderAt);
}

// A flag whose recorded holder is gone (or is this process, which holds no lock while
// it asks for one: the holder's number came back to it) is taken over; when several
// find it so at once, one of them gets it.
bool TakeOver(CommonArea area, const AreaWaits& waits) {
  if (!area.HolderRecorded() || waits.Holder == 0 || !waits.HolderGone) return false;
  int32_t holder = __atomic_load_n(HolderWord(area), __ATOMIC_ACQUIRE);
  if (holder == 0) return false;  // being taken this moment, or by a node that records nobody
  if (holder != waits.Holder && !waits.HolderGone(holder)) return false;
  return __atomic_compare_exchange_n(HolderWord(area), &holder, waits.Holder, false,
                                     __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

// One indivisible test-and-set: a separate test and set let two writers both
// find the area free and fill the same slot.
bool TryLock(CommonArea area, const AreaWaits& waits) {
  if (__atomic_test_and_set(area.Bytes + kAreaBusyAt, __ATOMIC_ACQUIRE))
    return TakeOver(area, waits);
  if (area.HolderRecorded()) __atomic_store_n(HolderWord(area), waits.Holder, __ATOMIC_RELEASE);
  return true;
}

void Unlock(CommonArea area) {
  // The holder goes first: a flag seen held with nobody recorded is never taken over.
  if (area.HolderRecorded()) __atomic_store_n(HolderWord(area), 0, __ATOMIC_RELEASE);
  __atomic_clear(area.Bytes + kAreaBusyAt, __ATOMIC_RELEASE);
}

int64_t Now(const AreaWaits& waits) {
  return waits.NowMs ? waits.NowMs() : 0;
}

bool TimeUp(const AreaWaits& waits, int64_t start, int64_t limitMs) {
  return !waits.NowMs || Now(waits) - start >= limitMs;
}

void PauseBetween(const AreaWaits& waits, int attempt) {
  if (waits.Pause) waits.Pause(attempt);
  if (waits.WhileWaiting) waits.WhileWaiting();
}

// Tries until `limitMs` have passed; without a clock, once.
bool LockWithin(CommonArea area, const AreaWaits& waits, int64_t limitMs) {
  const int64_t start = Now(waits);
  for (int attempt = 1;; ++attempt) {
    if (TryLock(area, waits)) return true;
    if (TimeUp(waits, start, limitMs)) return false;
    PauseBetween(waits, attempt);
  }
}

uint8_t* Slot(CommonArea area, size_t index) {
  return area.Bytes + kAreaSlotsAt + index * NodeMessage::kSize;
}

uint16_t SlotSender(CommonArea area, size_t index) {
  return GetWord(Slot(area, index));
}

// The lowest free slot, or kAreaSlotCount when all are in use.
size_t FreeSlot(CommonArea area) {
  size_t index = 0;
  while (index < kAreaSlotCount && SlotSender(area, index) != 0) ++index;
  return index;
}

// Where yak text for this area waits.
uint8_t* YakBytes(CommonArea area) {
  return area.Bytes + (area.OwnYakBytes() ? kAreaYakAt : kAreaSharedYakAt);
}

void Report(const LogSink& log, const std::string& text) {
  if (log) log(text);
}

}  // namespace

void InitCommonArea(CommonArea area) {
  std::memset(area.Bytes + kAreaPartnerAt, 0, area.Size - kAreaPartnerAt);
  __atomic_clear(area.Bytes + kAreaBusyAt, __ATOMIC_RELEASE);
}

PutResult PutSlotMessage(CommonArea area, uint16_t toNode, uint16_t fromNode,
                         const std::string& name, const std::string& text, const AreaWaits& waits,
                         const LogSink& log) {
  const std::string target = TwoDigits(toNode);
  // Busy or full, the area gets the same short try in all; with every slot full the
  // lock goes back between tries, so the owner can drain.
  const int64_t start = Now(waits);
  bool locked = false;
  for (int attempt = 1;; ++attempt) {
    locked = TryLock(area, waits);
    if (locked && FreeSlot(area) < kAreaSlotCount) break;
    if (TimeUp(waits, start, waits.TryLimitMs)) break;
    if (locked) Unlock(area);
    locked = false;
    PauseBetween(waits, attempt);
  }
  if (!locked) {
    Report(log, "Message not delivered to node " + target + ": its common area stayed busy");
    return PutResult::Busy;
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

PutResult PutAreaYakText(CommonArea area, uint16_t toNode, uint16_t fromNode,
                         const std::string& text, const AreaWaits& waits, const LogSink& log) {
  if (!LockWithin(area, waits, waits.TryLimitMs)) {
    Report(log,
           "Yak text not delivered to node " + TwoDigits(toNode) + ": its common area stayed busy");
    return PutResult::Busy;
  }
  // Checked under the lock, so a partner change cannot slip in between.
  if (fromNode == 0 || area.Bytes[kAreaPartnerAt] != fromNode) {
    Unlock(area);
    return PutResult::NotPartner;
  }
  uint8_t* yak = YakBytes(area);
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

std::vector<NodeMessage> DrainSlots(CommonArea area, const AreaWaits& waits) {
  std::vector<NodeMessage> taken;
  if (!TryLock(area, waits)) return taken;
  for (size_t index = 0; index < kAreaSlotCount; ++index) {
    if (SlotSender(area, index) == 0) continue;
    taken.push_back(NodeMessage::Decode(Slot(area, index)));
    PutWord(Slot(area, index), 0);
    // Its text too: in slot 1 it would read as yak text of a partner of the shared layout.
    Slot(area, index)[kSlotTextAt] = 0;
  }
  Unlock(area);
  return taken;
}

std::string DrainAreaYakText(CommonArea area, const AreaWaits& waits) {
  if (!TryLock(area, waits)) return std::string();
  std::string text;
  if (area.OwnYakBytes()) {
    text = GetPascalText(area.Bytes + kAreaYakAt, kAreaYakMax);
    area.Bytes[kAreaYakAt] = 0;
  }
  if (area.Bytes[kAreaPartnerAt] != 0 && SlotSender(area, 0) == 0) {
    text += GetPascalText(area.Bytes + kAreaSharedYakAt, kAreaYakMax);
    area.Bytes[kAreaSharedYakAt] = 0;
  }
  Unlock(area);
  return text;
}

bool SetAreaPartner(CommonArea area, uint16_t line, const AreaWaits& waits) {
  // Bounded: a holder stopped with the lock must not hang its owner for good.
  if (!LockWithin(area, waits, waits.PartnerLimitMs)) return false;
  const uint8_t partner = line <= kMaxNodes ? static_cast<uint8_t>(line) : 0;
  if (partner != 0 && SlotSender(area, 0) != 0 && SlotSender(area, kAreaSlotCount - 1) == 0) {
    std::memmove(Slot(area, 1), Slot(area, 0), (kAreaSlotCount - 1) * NodeMessage::kSize);
    PutWord(Slot(area, 0), 0);
  }
  if (area.OwnYakBytes()) area.Bytes[kAreaYakAt] = 0;
  if (SlotSender(area, 0) == 0) area.Bytes[kAreaSharedYakAt] = 0;
  area.Bytes[kAreaPartnerAt] = partner;
  Unlock(area);
  return true;
}

std::string AreaBusyNotice(uint16_t ownNode) {
  return "Line [" + TwoDigits(ownNode) + "] DDE Busy";
}

}  // namespace tvx
