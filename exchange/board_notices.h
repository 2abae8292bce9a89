// The board's notice files NODEnn.RA: lines for the caller of a node, written by
// other nodes and by the BBS, shown and removed by the node's own door.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "exchange/board_lines.h"
#include "exchange/delivery_trouble.h"
#include "exchange/exchange_settings.h"
#include "exchange/incoming_sink.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/shared_file.h"

namespace tvx {

class DoorIo;

enum class NoticeDelivery { Delivered, Full, NotDelivered };

class BoardNotices {
 public:
  BoardNotices(const NodeIdentity& self, DoorIo& io,
               const ExchangeSettings& settings = DefaultExchangeSettings());
  // The lines drained go to `sink` instead of the door's caller.
  BoardNotices(const NodeIdentity& self, IncomingSink& sink,
               const ExchangeSettings& settings = DefaultExchangeSettings());

  // Appends BEL "*(" NodeText ":" CallerName ") " text CR LF to the node's notice file.
  NoticeDelivery AppendBoardNotice(uint16_t node, const std::string& text);
  // Shows and removes this node's notice file, when there is one.
  void DrainBoardNotices();
  // NODEnn.RA in the RA directory, as the BBS spelt it: the sender, the drain and the
  // watch all go to the one file.
  std::string NoticePath(uint16_t node) const;

  const ExchangeColours& Colours;  // the settings'
  // Where failures to reach another node's notice file are told (the board's log).
  LogSink LogDeliveryTrouble;

 private:
  const NodeIdentity& self_;
  std::unique_ptr<IncomingSink> doorSink_;  // built from DoorIo: the door's own
  IncomingSink& sink_;
  DeliveryTrouble trouble_;
  BbsFileSearch ownNoticeSearch_;  // every look at the own notice file asks for its name
};

// The line AppendBoardNotice writes, line end included.
std::string BoardNoticeLine(const NodeIdentity& sender, const std::string& text);

}  // namespace tvx
