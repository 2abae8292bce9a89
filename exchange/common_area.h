// A node's common area: the block of shared memory its messages and yak text wait
// in. Other nodes' processes write into it while the owner drains it, so every
// operation holds the area's Busy byte for one short copy and nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/delivery_trouble.h"
#include "exchange/node_message.h"

namespace tvx {

// The layout every node of a board shares, whatever built it: Busy, PartnerLine and
// four slots, 478 bytes; yak text waits in slot 1's Text.
constexpr size_t kAreaBusyAt = 0;
constexpr size_t kAreaPartnerAt = 1;
constexpr size_t kAreaSlotsAt = 2;
constexpr size_t kAreaSlotCount = 4;
constexpr size_t kAreaSharedYakAt = kAreaSlotsAt + 38;  // slot 1's Text: 40
constexpr size_t kPlainAreaSize = kAreaSlotsAt + kAreaSlotCount * NodeMessage::kSize;  // 478
// This door's areas go on behind, where a node that knows only the shared layout never
// looks. Yak text has bytes of its own, since sharing slot 1's Text let a keystroke
// overwrite a message waiting there; earlier builds' areas end after them.
constexpr size_t kAreaYakAt = kPlainAreaSize;  // 478
constexpr size_t kAreaYakMax = 80;
constexpr size_t kOwnYakAreaSize = kAreaYakAt + 1 + kAreaYakMax;  // 559
// Who holds Busy: the process id of the writer or owner (0: nobody recorded), so that
// a flag whose holder died is taken over instead of cutting the area off. Byte 559
// is left zero to keep the number aligned.
constexpr size_t kAreaHolderAt = 560;
constexpr size_t kCommonAreaSize = kAreaHolderAt + 4;  // 564, also the start-up minimum

// An area and which layout its block holds: a block shorter than this door's own
// has the shared layout, or the shared one and yak bytes of its own (559 bytes).
struct CommonArea {
  uint8_t* Bytes = nullptr;
  size_t Size = kCommonAreaSize;
  bool OwnYakBytes() const { return Size >= kOwnYakAreaSize; }
  bool HolderRecorded() const { return Size >= kCommonAreaSize; }
};

// Another node's area is given a short try, not a long wait: one whose owner has
// stopped draining must not hold up the lines between other nodes. The own area's
// partner change may wait longer, since it costs only this node.
constexpr int64_t kAreaTryLimitMs = 50;
constexpr int64_t kAreaPartnerLimitMs = 2000;

struct AreaWaits {
  std::function<int64_t()> NowMs;          // a steady clock; none: a single try
  std::function<void(int attempt)> Pause;  // between tries; attempt counts from 1
  // How long a writer tries an area found busy or with every slot full before its
  // message is dropped (or, with full slots, the oldest waiting one).
  int64_t TryLimitMs = kAreaTryLimitMs;
  int64_t PartnerLimitMs = kAreaPartnerLimitMs;
  // Run between tries: a writer drains its own area meanwhile, so nodes that all
  // speak at once wait for each other's drains instead of for good.
  std::function<void()> WhileWaiting;
  // This process as Busy's holder is recorded (0: not recorded, nothing taken over),
  // and whether a recorded holder is gone.
  int32_t Holder = 0;
  std::function<bool(int32_t holder)> HolderGone;
};

enum class PutResult {
  Put,
  NotPartner,     // yak text from a line the owner is not in yak with: dropped unseen
  Busy,           // the area stayed busy for the whole try: dropped and logged
  DroppedOldest,  // put, but the owner took nothing: its oldest message was lost and logged
};

// Empties an area that nobody else knows of yet (before its address is published).
void InitCommonArea(CommonArea area);

// `toNode` is the area's owner, named in the log when something is lost.
PutResult PutSlotMessage(CommonArea area, uint16_t toNode, uint16_t fromNode,
                         const std::string& name, const std::string& text, const AreaWaits& waits,
                         const LogSink& log);
PutResult PutAreaYakText(CommonArea area, uint16_t toNode, uint16_t fromNode,
                         const std::string& text, const AreaWaits& waits, const LogSink& log);

// The owner's drains never wait: with the area busy they take nothing this time
// (unless its recorded holder is gone). The caller prints after the call, so a
// stalled caller never holds the lock.
std::vector<NodeMessage> DrainSlots(CommonArea area, const AreaWaits& waits);
// Yak text from the own bytes and, for a partner that knows only the shared layout,
// from slot 1's Text while that slot holds no message.
std::string DrainAreaYakText(CommonArea area, const AreaWaits& waits);

// Empties YakText and accepts yak text from `line` only (0 or a line out of range:
// from nobody). Entering a yak moves waiting messages out of slot 1 when a slot is
// free, so a partner's yak text there overwrites none. False when the own area
// stayed busy for the whole wait.
bool SetAreaPartner(CommonArea area, uint16_t line, const AreaWaits& waits);

// The local screen's notice when yak text met a busy area: "Line [05] DDE Busy".
std::string AreaBusyNotice(uint16_t ownNode);

}  // namespace tvx
