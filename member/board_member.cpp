#include "member/board_member.h"

#include <functional>

#include "exchange/board_lines.h"
#include "exchange/board_pool.h"
#include "exchange/common_area.h"
#include "exchange/exchange_type.h"
#include "exchange/transport.h"
#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "platform/program_exit.h"

namespace tvx {

BoardMember::BoardMember(NodeIdentity& self, IncomingSink& sink)
    : self_(self), tables_(self, sink), exchange_(self, tables_, sink), notices_(self, sink) {}

void BoardMember::UseCommonMemory(CommonPool& pool, NodeBell* bell) {
  pool_ = &pool;
  bell_ = bell;
  std::function<void(uint16_t)> ring;
  if (bell != nullptr) ring = [bell](uint16_t node) { bell->Ring(node); };
  UseBoardPool(exchange_, pool, std::move(ring));
}

void BoardMember::HoldRunLock() {
  tables_.HoldRunLock(runLock_);
}

void BoardMember::OpenExchange() {
  exchange_.UseTransport(MakeTransport(self_.ExchangeType, exchange_));
  const bool common = self_.ExchangeType == kExchangeCommonMemory;
  if (common && (pool_ == nullptr || pool_->LargestBlock() < kCommonAreaSize))
    FatalError("Not enough common memory for DV DDE");
  if (!exchange_.OpenExchange()) FatalError("Not enough common memory for DV DDE");
  exchangeOpen_ = true;
  if (!common) return;
  self_.AreaOffset = exchange_.OwnArea().Offset;
  self_.AreaSegment = exchange_.OwnArea().Segment;
  // Under the run lock, so a socket left on this number is a dead node's. Without a
  // bell of its own the node goes on polling its area.
  if (bell_ != nullptr) bell_->Listen(self_.NodeNumber);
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
  announced_ = true;
}

void BoardMember::AnnounceLeaving() {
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
  try {
    UnregisterFromChat();
  } catch (const ProgramExit&) {
  }
}

}  // namespace tvx
