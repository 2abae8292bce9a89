/*
 * Joins one node to the board and takes it off again by passing each step to the tables, the
 * exchange or the run lock. Two flags, with what the tables report, record how far joining got, so
 * leaving can start from a half-finished join. The medium must be set before the exchange is
 * opened.
 */
#include "member/board_member.h"

#include <functional>

#include "exchange/board_lines.h"
#include "exchange/board_pool.h"
#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "platform/program_exit.h"

namespace tvx {

BoardMember::BoardMember(NodeIdentity& self, IncomingSink& sink, const ExchangeSettings& settings)
    : self_(self),
      tables_(self, sink),
      exchange_(self, tables_, sink, settings),
      notices_(self, sink, settings) {}

void BoardMember::UseBoardMedium(CommonPool& pool, NodeBell& bell,
                                 std::function<bool()> callerTyping) {
  // Only the addresses are kept, so both objects must still exist when OpenExchange dereferences
  // them.
  pool_ = &pool;
  bell_ = &bell;
  callerTyping_ = std::move(callerTyping);
}

void BoardMember::HoldRunLock() {
  tables_.HoldRunLock(runLock_);
}

void BoardMember::OpenExchange() {
  // Under the run lock, so a bell socket left on this number is a dead node's.
  const bool joined =
      pool_ != nullptr ? JoinBoardMedium(exchange_, self_.NodeNumber, *pool_, *bell_, callerTyping_)
                       : exchange_.OpenExchange();
  if (!joined) FatalError("Not enough common memory for DV DDE");
  exchangeOpen_ = true;
  self_.AreaOffset = exchange_.OwnArea().Offset;
  self_.AreaSegment = exchange_.OwnArea().Segment;
}

void BoardMember::RegisterInChat() {
  tables_.RegisterInChat();
}

void BoardMember::LoadChannelFile() {
  tables_.LoadChannelFile();
}

void BoardMember::RegisterOnBoard() {
  tables_.RegisterOnBoard();
}

void BoardMember::AnnounceEntering() {
  exchange_.BroadcastToChannel(kEnteringLine);
  // Set after the broadcast: if that throws, Leave will not announce a departure.
  announced_ = true;
}

void BoardMember::AnnounceLeaving() {
  // Cleared before the broadcast, so a throw there cannot make a later Leave announce it twice.
  announced_ = false;
  exchange_.BroadcastToChannel(kLeavingLine);
}

void BoardMember::UnregisterFromBoard() {
  if (tables_.BoardLineWritten()) tables_.UnregisterFromBoard();
}

void BoardMember::UnregisterFromChat() {
  if (tables_.InChatRegistered()) tables_.UnregisterFromChat();
}

void BoardMember::CloseExchange() {
  if (!exchangeOpen_) return;
  // Cleared first, so a second call returns at once even if closing threw.
  exchangeOpen_ = false;
  exchange_.CloseExchange();
}

void BoardMember::EndRunLock() {
  if (!OnBoard()) runLock_.RemoveAndRelease();
}

void BoardMember::Leave() {
  if (announced_) AnnounceLeaving();
  UnregisterFromBoard();
  UnregisterFromChat();
  CloseExchange();
  EndRunLock();
}

void BoardMember::TakeBackRegistration() {
  try {
    UnregisterFromBoard();
  } catch (const ProgramExit&) {
  }
  // A separate try, so a ProgramExit from the board line still lets the chat record be tried.
  try {
    UnregisterFromChat();
  } catch (const ProgramExit&) {
  }
}

}  // namespace tvx
