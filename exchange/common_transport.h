// Exchange type 3: each node's messages and yak text wait in its area of the board's
// common memory instead of in files.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "exchange/common_area.h"
#include "exchange/delivery_trouble.h"
#include "exchange/node_tables.h"
#include "exchange/transport.h"

namespace tvx {

class CommonTransport : public Transport {
 public:
  explicit CommonTransport(const TransportGround& ground)
      : self_(ground.Self), tables_(ground.Tables), log_(ground.Log), common_(ground.Common) {}
  // The slots are few: they are emptied while the caller types, and each message they
  // held is a notice of its own.
  TrafficManner Manner() const override { return TrafficManner{false, true}; }
  // The node's own area, taken before it registers in the chat (its address goes into
  // CHAT.REC); false when the pool has no room.
  bool Open() override;
  void Close() override;
  void Deliver(uint16_t node, const NodeMessage& message) override;
  bool DeliverYak(uint16_t node, const std::string& text) override;
  // Never more than one call shows: the slots are few.
  DrainTaken Drain(MailboxAfter after, const RecordTaker& take) override;
  DrainTaken DrainYak(MailboxAfter after, std::string& text) override;
  // Setting the partner empties the area's yak text (SetAreaPartner).
  void ClearOwnYak(bool) override {}
  void SetAreaPartner(uint16_t node) override;
  // No traffic waits in files here.
  bool KeepOwnFile(const std::string&) override { return false; }
  PoolAddress OwnArea() const override { return ownArea_; }
  bool WordByBell() const override { return true; }

 private:
  // Bytes nullptr: no area there, or not a live block.
  CommonArea AreaOf(uint16_t node, PoolAddress& address);
  CommonArea AreaOrReport(uint16_t node, const char* what, PoolAddress& address);
  CommonArea OwnAreaBytes();
  // Whether `node`'s area at `address` stayed busy or full through a whole try: lines
  // to it then get a single try until one finds room again.
  bool& AreaStuck(uint16_t node, PoolAddress address);
  AreaWaits WaitsFor(bool stuck) const;
  const NodeIdentity& self_;
  NodeTables& tables_;
  const LogSink& log_;
  const CommonMemoryUse& common_;
  PoolAddress ownArea_;
  struct StuckArea {
    PoolAddress Address;
    bool Stuck = false;
  };
  std::array<StuckArea, kMaxNodes + 1> stuckAreas_{};
  bool ownAreaLostTold_ = false;
  DeliveryTrouble areaTrouble_;
};

}  // namespace tvx
