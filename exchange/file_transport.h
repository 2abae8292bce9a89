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
  explicit FileTransport(const TransportGround& ground)
      : self_(ground.Self), tables_(ground.Tables), log_(ground.Log) {}
  // A file keeps what comes while the caller types; what it holds is one run.
  TrafficManner Manner() const override { return TrafficManner{true, false}; }
  bool Open() override;
  void Close() override;
  void Deliver(uint16_t node, const NodeMessage& message) override;
  bool DeliverYak(uint16_t node, const std::string& text) override;
  DrainTaken Drain(MailboxAfter after, const RecordTaker& take) override;
  DrainTaken DrainYak(MailboxAfter after, std::string& text) override;
  void ClearOwnYak(bool kept) override;
  // The mailbox files take yak text from anyone: nothing to do.
  void SetAreaPartner(uint16_t) override {}
  bool KeepOwnFile(const std::string& path) override;
  bool KeptInFiles() const override { return true; }

 private:
  void RemoveDrainFiles();  // failures do not matter: start-up and end only
  // Something in place of an own mailbox that could not be removed, or a mailbox put
  // aside: the log line, told once a spell; "" ends the spell.
  void ReportOwnTrouble(DeliveryTrouble& trouble, const std::string& text);
  std::string MailboxPath(uint16_t node) const;
  std::string YakPath(uint16_t node) const;
  const NodeIdentity& self_;
  NodeTables& tables_;
  const LogSink& log_;
  MailboxDrain messageDrain_, yakDrain_;
  std::string piece_;
  DeliveryTrouble mailboxTrouble_, yakTrouble_;
};

}  // namespace tvx
