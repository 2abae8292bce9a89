// Chat traffic between nodes: mailbox files, delivery rules and held messages.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "exchange/node_message.h"
#include "exchange/node_tables.h"

namespace tvx {

class DoorIo;

struct ExchangeColours {
  uint16_t Normal = 7, Incoming = 7, Notice = 7;
};

class NodeExchange {
 public:
  NodeExchange(const NodeIdentity& self, NodeTables& tables, DoorIo& io);

  void DeliverMessage(uint16_t node, const std::string& text);
  void BroadcastToChannel(const std::string& text);
  void SendYakText(uint16_t node, const std::string& text);
  // The mailbox stays untouched while the caller types.
  void DrainMailbox(bool callerTyping);
  void DrainYakMailbox();
  void ClearOwnYakMailbox();
  // Common memory: the own area takes yak text from this node only (0: nobody).
  // The mailbox files take it from anyone, so there is nothing to do for them.
  void SetAreaPartner(uint16_t node);
  void HoldMessage(uint16_t node, const std::string& name, const std::string& text);
  void ShowHeldMessages();
  void ClearHeldMessages();
  bool HeldWaiting() const { return HeldMessages[0].FromNode != 0; }
  void CloseExchange();
  // Start-up: a leftover mailbox of this node goes before it registers.
  void DeleteLeftoverMailbox();

  std::string MailboxPath(uint16_t node) const;  // NODEnn.MSG
  std::string YakPath(uint16_t node) const;      // NODEnn.INT

  ExchangeColours Colours;
  // Lines whose chat messages are dropped unseen (index = node, 1-99).
  std::array<bool, kMaxNodes + 1> IgnoredLines{};
  std::array<NodeMessage, 10> HeldMessages{};

 private:
  // True for the mailbox files, false for common memory; other types are refused.
  bool FileTransport();
  [[noreturn]] void UnsupportedType();
  const NodeIdentity& self_;
  NodeTables& tables_;
  DoorIo& io_;
};

// The two-digit file-name form of a node: node 7 gives "07".
std::string NodeFileText(uint16_t node);

}  // namespace tvx
