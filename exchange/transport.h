// How a node's traffic reaches the others and its own comes in: mailbox files in the
// chat directory, or areas in the board's common memory. NodeExchange keeps the rules
// (who gets a line, ignored lines, held messages, colours) and hands the carrying to
// the transport it was given, chosen once at start-up from the exchange type.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/common_pool.h"
#include "records/node_message.h"

namespace tvx {

class NodeExchange;

// What a drain leaves of the mailbox file: removed, kept in place and empty (where
// the owner is told of writes to it, so each removal and new file would only cost),
// or removed even when found empty (a poll tidying after a storm).
enum class MailboxAfter { Removed, Kept, TidiedWhenEmpty };

class Transport {
 public:
  virtual ~Transport() = default;
  // Start-up, before the node registers: false when it cannot take traffic.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // To a node that the tables as last read show in the chat.
  virtual void Deliver(uint16_t node, const NodeMessage& message) = 0;
  virtual void DeliverYak(uint16_t node, const std::string& text) = 0;
  // What waits for this node, handed to the exchange's sink; true when more is waiting
  // than one call shows.
  virtual bool Drain(bool callerTyping, MailboxAfter after) = 0;
  virtual bool DrainYak() = 0;
  // Yak text left by an earlier partner goes.
  virtual void ClearOwnYak() = 0;
  // The own area takes yak text from this node only (0: nobody).
  virtual void SetAreaPartner(uint16_t node) = 0;
  // Puts an empty own mailbox (or yak mailbox) at path when none is there; false when
  // no regular file can be kept there.
  virtual bool KeepOwnFile(const std::string& path) = 0;
  // Where the node's own area is, for CHAT.REC (null: no area).
  virtual PoolAddress OwnArea() const { return PoolAddress(); }
};

// Null for an exchange type the door refuses.
std::unique_ptr<Transport> MakeTransport(uint8_t exchangeType, NodeExchange& exchange);

}  // namespace tvx
