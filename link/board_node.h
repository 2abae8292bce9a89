// One linked channel of the IRC link: a node of the board, registered like a door's, with
// what its exchange drains kept for the link to carry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/board_notices.h"
#include "exchange/incoming_sink.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "link/link_settings.h"
#include "platform/node_lock.h"

namespace tvx {

// What the exchange drains for a node of the link.
struct LinkSink : IncomingSink {
  void Message(const NodeMessage& message, uint16_t) override { Messages.push_back(message); }
  void YakText(const std::string&, uint16_t) override {}
  void NoticeLine(const std::string& line, uint16_t) override { Notices.push_back(line); }
  void RunEnded(uint16_t) override {}
  void LocalText(const std::string& text) override { Local.push_back(text); }
  void LocalLine(const std::string& text) override { Local.push_back(text); }
  void FatalLine(const std::string& text) override { Local.push_back(text); }
  std::vector<NodeMessage> Messages;
  std::vector<std::string> Notices;
  std::vector<std::string> Local;
};

// One linked channel: a node of the board, registered like a door's.
struct BoardNode {
  BoardNode(const LinkSettings& s, const LinkedChannel& c);
  // What the exchange says as this node's caller: a line from IRC goes out under its
  // sender's name, the rest under the link's own.
  void BroadcastAs(const std::string& name, const std::string& text);
  // A line said on IRC: broadcast and kept in the channel's history, as the board's are.
  void SayAs(const std::string& name, const std::string& text);
  LinkedChannel Channel;
  NodeIdentity Self;
  LinkSink Sink;
  ExchangeSettings Settings;
  NodeTables Tables{Self, Sink};
  NodeExchange Exchange{Self, Tables, Sink, Settings};
  BoardNotices Notices{Self, Sink, Settings};
  NodeLock RunLock;
  int MailboxBit = -1, NoticeBit = -1;
  bool Registered = false;
  bool CityDue = true;
  int64_t CityAtMs = 0;
  std::string City;
  std::string Topic;  // the channel's topic as last carried either way, PC characters
};

// A private message's notice line: "\a*(05:JOHN SMITH) text" gives 5, "JOHN SMITH" and "text".
bool NoticeFrom(const std::string& line, int& node, std::string& name, std::string& text);

}  // namespace tvx
