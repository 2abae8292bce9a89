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

constexpr size_t kAreaBusyAt = 0;
constexpr size_t kAreaPartnerAt = 1;
constexpr size_t kAreaSlotsAt = 2;
constexpr size_t kAreaSlotCount = 4;
// Yak text has bytes of its own behind the slots: sharing slot 1's Text let a
// keystroke overwrite a message waiting there.
constexpr size_t kAreaYakAt = kAreaSlotsAt + kAreaSlotCount * NodeMessage::kSize;  // 478
constexpr size_t kAreaYakMax = 80;
constexpr size_t kCommonAreaSize = kAreaYakAt + 1 + kAreaYakMax;  // 559, also the start-up minimum

// The door's bounds. They are in time, with a pause between tries, so a writer
// waits out a live owner's drain on a busy machine instead of giving up after a
// count of polls that a fast one spends in microseconds.
constexpr int64_t kAreaWriterLimitMs = 2000;
constexpr int64_t kAreaPartnerLimitMs = 2000;
constexpr int64_t kAreaFullSlotsLimitMs = 1000;

struct AreaWaits {
  std::function<int64_t()> NowMs;          // a steady clock; none: a single try
  std::function<void(int attempt)> Pause;  // between tries; attempt counts from 1
  int64_t WriterLimitMs = kAreaWriterLimitMs;
  int64_t PartnerLimitMs = kAreaPartnerLimitMs;
  // How long a writer that finds every slot full waits for the owner's next drain
  // before the oldest message gives way.
  int64_t FullSlotsLimitMs = kAreaFullSlotsLimitMs;
  // Run between tries: a writer drains its own area meanwhile, so nodes that all
  // speak at once wait for each other's drains instead of for good.
  std::function<void()> WhileWaiting;
};

enum class PutResult {
  Put,
  NotPartner,     // yak text from a line the owner is not in yak with: dropped unseen
  Busy,           // the area stayed busy for the whole wait: dropped and logged
  DroppedOldest,  // put, but the owner took nothing: its oldest message was lost and logged
};

// Empties an area that nobody else knows of yet (before its address is published).
void InitCommonArea(uint8_t* area);

// `toNode` is the area's owner, named in the log when something is lost.
PutResult PutSlotMessage(uint8_t* area, uint16_t toNode, uint16_t fromNode, const std::string& name,
                         const std::string& text, const AreaWaits& waits, const LogSink& log);
PutResult PutAreaYakText(uint8_t* area, uint16_t toNode, uint16_t fromNode, const std::string& text,
                         const AreaWaits& waits, const LogSink& log);

// The owner's drains never wait: with the area busy they take nothing this time.
// The caller prints after the call, so a stalled caller never holds the lock.
std::vector<NodeMessage> DrainSlots(uint8_t* area);
std::string DrainAreaYakText(uint8_t* area);

// Empties YakText and accepts yak text from `line` only (0 or a line out of range:
// from nobody). False when the own area stayed busy for the whole wait.
bool SetAreaPartner(uint8_t* area, uint16_t line, const AreaWaits& waits);

// The local screen's notice when yak text met a busy area: "Line [05] DDE Busy".
std::string AreaBusyNotice(uint16_t ownNode);

}  // namespace tvx
