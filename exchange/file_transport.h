// Exchange type 0: each node's messages and yak text wait in its mailbox files in the
// chat directory, NODEnn.MSG and NODEnn.INT.
#pragma once
#include <cstdint>
#include <string>

#include "exchange/delivery_trouble.h"
#include "exchange/transport.h"

namespace tvx {

// An own mailbox being shown piece by piece from its drain file.
struct MailboxDrain {
  bool Pending = false;  // the drain file exists and holds unshown traffic
  int64_t Offset = 0;    // in the drain file: what is shown already
};

class FileTransport : public Transport {
 public:
  explicit FileTransport(NodeExchange& exchange) : x_(exchange) {}
  bool Open() override;
  void Close() override;
  void Deliver(uint16_t node, const NodeMessage& message) override;
  void DeliverYak(uint16_t node, const std::string& text) override;
  bool Drain(bool callerTyping, MailboxAfter after) override;
  bool DrainYak() override;
  void ClearOwnYak() override;
  // The mailbox files take yak text from anyone: nothing to do.
  void SetAreaPartner(uint16_t) override {}
  bool KeepOwnFile(const std::string& path) override;

 private:
  void RemoveDrainFiles();  // failures do not matter: start-up and end only
  // Something in place of an own mailbox that could not be removed, or a mailbox put
  // aside: the log line, told once a spell; "" ends the spell.
  void ReportOwnTrouble(DeliveryTrouble& trouble, const std::string& text);
  NodeExchange& x_;
  MailboxDrain messageDrain_, yakDrain_;
  std::string piece_;
  DeliveryTrouble mailboxTrouble_, yakTrouble_;
};

}  // namespace tvx
