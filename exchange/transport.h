// How a node's traffic reaches the others and its own comes in: mailbox files in the
// chat directory, or areas in the board's common memory. A transport only carries
// records; NodeExchange keeps the rules (who gets a line, ignored lines, held messages,
// colours) and is the one that uses it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "exchange/common_area.h"
#include "exchange/delivery_trouble.h"
#include "exchange/node_tables.h"
#include "platform/common_pool.h"
#include "records/node_message.h"

namespace tvx {

// What a drain leaves of the mailbox file: removed, kept in place and empty (where
// the owner is told of writes to it, so each removal and new file would only cost),
// or removed even when found empty (a poll tidying after a storm).
enum class MailboxAfter { Removed, Kept, TidiedWhenEmpty };

// How a transport's traffic is to be shown, for the exchange's rules.
struct TrafficManner {
  // The traffic can stay where it is while the caller types (a file keeps collecting);
  // otherwise it is taken at once and held (an area has room for few).
  bool WaitsWhileTyping = true;
  // Each message is a notice of its own, in the notice colour; otherwise a drain's
  // messages are one run in the incoming colour.
  bool ShownAsNotices = false;
};

// What one drain took.
struct DrainTaken {
  bool Found = false;       // a mailbox was there: its run ends even when it showed nothing
  bool More = false;        // more is waiting than one call shows
  int64_t FileRecords = 0;  // records read from a file: more than one is several senders
};

using RecordTaker = std::function<void(const NodeMessage&)>;

// Common memory: the board's pool and how long its waits last; `RingNode` tells a node
// that something was put in its area (the pool gives no word of it).
struct CommonMemoryUse {
  CommonPool* Pool = nullptr;
  AreaWaits Waits;
  std::function<void(uint16_t node)> RingNode;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual TrafficManner Manner() const = 0;
  // Start-up, before the node registers: false when it cannot take traffic.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // To a node that the tables as last read show in the chat.
  virtual void Deliver(uint16_t node, const NodeMessage& message) = 0;
  // False when the target stayed busy and the text is lost (the local screen says so).
  virtual bool DeliverYak(uint16_t node, const std::string& text) = 0;
  // What waits for this node, each record handed to `take` in order.
  virtual DrainTaken Drain(MailboxAfter after, const RecordTaker& take) = 0;
  // The yak text waiting, into `text` (whose memory is reused).
  virtual DrainTaken DrainYak(MailboxAfter after, std::string& text) = 0;
  // Yak text left by an earlier partner goes; `kept`: the file stays, emptied.
  virtual void ClearOwnYak(bool kept) = 0;
  // The own area takes yak text from this node only (0: nobody).
  virtual void SetAreaPartner(uint16_t node) = 0;
  // Puts an empty own mailbox (or yak mailbox) at path when none is there; false when
  // no regular file can be kept there.
  virtual bool KeepOwnFile(const std::string& path) = 0;
  // Where the node's own area is, for CHAT.REC (null: no area).
  virtual PoolAddress OwnArea() const { return PoolAddress(); }
  // The own mailboxes are files in the chat directory, where a watch sees traffic come.
  virtual bool KeptInFiles() const { return false; }
  // Senders may tell this node of its traffic by its bell.
  virtual bool WordByBell() const { return false; }
};

// What a transport works for and with, given when it is made; it keeps the references,
// so they outlive it (the exchange's own members).
struct TransportGround {
  const NodeIdentity& Self;
  NodeTables& Tables;  // a target's state and area as last read; asked again on a failure
  const LogSink& Log;  // failures to reach a node
  const CommonMemoryUse& Common;
};

// Null for an exchange type the door refuses.
std::unique_ptr<Transport> MakeTransport(uint8_t exchangeType, const TransportGround& ground);

}  // namespace tvx
