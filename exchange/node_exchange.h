// Chat traffic between nodes: who gets a line, ignored lines, held messages, colours.
// The carrying is the transport's (mailbox files or common memory).
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/channel_history.h"
#include "exchange/common_area.h"
#include "exchange/delivery_trouble.h"
#include "exchange/exchange_settings.h"
#include "exchange/incoming_sink.h"
#include "exchange/mailbox_files.h"
#include "exchange/node_tables.h"
#include "exchange/transport.h"
#include "platform/common_pool.h"
#include "records/node_message.h"

namespace tvx {

class DoorIo;

class NodeExchange {
 public:
  NodeExchange(const NodeIdentity& self, NodeTables& tables, DoorIo& io,
               const ExchangeSettings& settings = DefaultExchangeSettings());
  // Driven by something other than the door: what the drains take goes to `sink`.
  NodeExchange(const NodeIdentity& self, NodeTables& tables, IncomingSink& sink,
               const ExchangeSettings& settings = DefaultExchangeSettings());
  ~NodeExchange();
  // The transport is made from the exchange type at its first use (OpenExchange at
  // start-up); an unknown type is fatal at every use.
  //
  // Common memory (exchange type 3): the board's pool, its waits and the bell's ring,
  // given before the transport is made; `callerTyping` is asked when a wait drains the
  // own area.
  void UseCommonMemory(CommonMemoryUse common, std::function<bool()> callerTyping);
  // What tells the node of its traffic besides its poll: a watch on its mailbox files,
  // or its bell.
  bool KeptInFiles() { return TransportInUse().KeptInFiles(); }
  bool WordByBell() { return TransportInUse().WordByBell(); }

  void DeliverMessage(uint16_t node, const std::string& text);
  void BroadcastToChannel(const std::string& text);
  // A line said in the channel (not the door's own announcements): broadcast, and kept
  // in the channel's history for whoever enters next.
  void SayInChannel(const std::string& text);
  // The own channel's last lines, as many as the settings keep, oldest first.
  std::vector<HistoryLine> ChannelHistory() const;
  // A channel's last lines, read before this node joins it: what is said from then on
  // reaches it by delivery, so nothing is shown twice.
  std::vector<HistoryLine> ChannelHistory(uint16_t channel) const;
  void SendYakText(uint16_t node, const std::string& text);
  using MailboxAfter = ::tvx::MailboxAfter;
  // While the caller types, traffic stays where it waits, or is held where it cannot
  // wait (ShowHeldMessages). Both drains return true when more is waiting than one
  // call shows.
  bool DrainMailbox(bool callerTyping, MailboxAfter after = MailboxAfter::Removed);
  // Records the last DrainMailbox took from the file: more than one at a time is
  // several senders at once.
  int64_t LastDrainRecords = 0;
  bool DrainYakMailbox();
  // The own yak mailbox is kept in place, emptied, rather than removed.
  bool YakMailboxKept = false;
  void ClearOwnYakMailbox();
  // Puts an empty own mailbox (or yak mailbox) at path when none is there; false when
  // no regular file can be kept there.
  bool KeepOwnFile(const std::string& path);
  // Common memory: the own area takes yak text from this node only (0: nobody).
  // The mailbox files take it from anyone, so there is nothing to do for them.
  void SetAreaPartner(uint16_t node);
  void HoldMessage(uint16_t node, const std::string& name, const std::string& text);
  void ShowHeldMessages();
  void ClearHeldMessages();
  bool HeldWaiting() const { return HeldMessages[0].FromNode != 0; }
  // Start-up, before the node registers: a leftover mailbox of this node goes, or the
  // node's own area in common memory is taken (its address goes into CHAT.REC); false
  // when the pool has no room.
  bool OpenExchange();
  void CloseExchange();
  PoolAddress OwnArea() const;
  // While this node waits on another's area: its own slots are drained meanwhile.
  void DrainWhileWaiting();

  std::string MailboxPath(uint16_t node) const;  // NODEnn.MSG
  std::string YakPath(uint16_t node) const;      // NODEnn.INT
  // Whether a message from `node` is dropped unseen.
  bool Ignored(uint16_t node) const { return node <= kMaxNodes && ignoredLines_[node]; }
  void SetLineIgnored(uint16_t node, bool ignored) {
    if (node <= kMaxNodes) ignoredLines_[node] = ignored;
  }
  void ClearIgnoredLines() { ignoredLines_.fill(false); }

  // The settings' colours, as the drains show what they take.
  const ExchangeColours& Colours;
  std::array<NodeMessage, 10> HeldMessages{};
  // Where failures to reach another node's mailboxes are told (the board's log).
  LogSink LogDeliveryTrouble;
  // When a kept line was said (the wall clock unless a test says otherwise).
  std::function<std::tm()> LocalTime;

 private:
  Transport& TransportInUse();
  // By the tables as last read.
  void DeliverToChannel(const std::string& text);
  void KeepInHistory(const std::string& text);
  [[noreturn]] void UnsupportedType();
  // A delivery by the tables as last read.
  void DeliverAsRead(uint16_t node, const std::string& text);
  // One record a drain took: dropped, held or shown.
  void TakeRecord(const NodeMessage& message, bool callerTyping, const TrafficManner& manner);
  const NodeIdentity& self_;
  const ExchangeSettings& settings_;
  NodeTables& tables_;
  std::unique_ptr<IncomingSink> doorSink_;  // built from DoorIo: the door's own
  IncomingSink& sink_;
  CommonMemoryUse common_;
  std::function<bool()> callerTypingNow_;
  std::unique_ptr<Transport> transport_;
  std::string yakPiece_;        // reused: a long yak drain costs one piece's memory
  std::string historyTrouble_;  // told once until it changes
  // Lines whose chat messages are dropped unseen (index = node, 1-99).
  std::array<bool, kMaxNodes + 1> ignoredLines_{};
};

}  // namespace tvx
