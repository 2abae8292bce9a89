// One node of the board, as a door's caller or a channel of the IRC link is: what it knows
// of the others, its traffic and notice file, its run lock, and the steps that join it to
// the board and take it off again.
#pragma once
#include <cstdint>
#include <functional>

#include "exchange/board_notices.h"
#include "exchange/exchange_settings.h"
#include "exchange/incoming_sink.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/node_lock.h"

namespace tvx {

class CommonPool;
class NodeBell;

class BoardMember {
 public:
  // `self` is kept by the program (a door fills it from its settings, the link speaks
  // under other names for a moment); what the node takes in goes to `sink`.
  BoardMember(NodeIdentity& self, IncomingSink& sink,
              const ExchangeSettings& settings = DefaultExchangeSettings());
  BoardMember(const BoardMember&) = delete;
  BoardMember& operator=(const BoardMember&) = delete;

  NodeIdentity& Self() { return self_; }
  const NodeIdentity& Self() const { return self_; }
  NodeTables& Tables() { return tables_; }
  NodeExchange& Exchange() { return exchange_; }
  BoardNotices& Notices() { return notices_; }
  NodeLock& RunLock() { return runLock_; }

  // What the program opened once for all its nodes' traffic (OpenBoardMedium): for
  // exchange type 3 the board's common memory and its bell. `callerTyping` is asked when
  // a wait on another node's area drains this one's.
  void UseBoardMedium(CommonPool& pool, NodeBell& bell,
                      std::function<bool()> callerTyping = nullptr);

  // Joining, in this order; the program may take steps of its own in between.
  void HoldRunLock();
  // The transport for Self's exchange type (a known one) made and opened; for type 3 the
  // own area's address goes into Self and the bell listens as this node.
  void OpenExchange();
  void RegisterInChat();
  void LoadChannelFile();
  void RegisterOnBoard();
  void AnnounceEntering();

  // Leaving, in this order; each step undoes only what its joining step did.
  void AnnounceLeaving();
  void UnregisterFromBoard();
  void UnregisterFromChat();
  void CloseExchange();
  // A clean end removes the run file; a node whose registration stayed behind keeps
  // holding it, so the others take what it left for the dead only once it is gone.
  void EndRunLock();

  // All of leaving, for a program with nothing of its own between the steps: "Leaving..."
  // only where "Entering.." was said.
  void Leave();
  // After a fatal error: the USERON.BBS line and CHAT.REC record taken back, each tried
  // once and its failure let go (the shared files may be why the program ends).
  void TakeBackRegistration();

  bool ExchangeOpen() const { return exchangeOpen_; }
  bool Announced() const { return announced_; }
  // Something of this node is on the board: its record in CHAT.REC or its own board line.
  bool OnBoard() const { return tables_.InChatRegistered() || tables_.BoardLineWritten(); }

 private:
  NodeIdentity& self_;
  NodeTables tables_;
  NodeExchange exchange_;
  BoardNotices notices_;
  NodeLock runLock_;
  CommonPool* pool_ = nullptr;
  NodeBell* bell_ = nullptr;
  std::function<bool()> callerTyping_;
  bool exchangeOpen_ = false;
  bool announced_ = false;
};

}  // namespace tvx
