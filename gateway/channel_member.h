// One channel of a gateway: a member of the board, as a door's caller is, with what its
// exchange drains kept for the gateway to carry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/exchange_settings.h"
#include "exchange/incoming_sink.h"
#include "exchange/node_tables.h"
#include "gateway/gateway_settings.h"
#include "member/board_member.h"

namespace tvx {

// What the exchange drains for a gateway's member.
struct MemberSink : IncomingSink {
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

// One carried channel: a member of the board and what the gateway keeps of the channel.
struct ChannelMember {
  ChannelMember(const GatewaySettings& s, const GatewayChannel& c);
  // What the exchange says as this node's caller: a line from the network goes out under
  // its sender's name, the rest under the gateway's own.
  void BroadcastAs(const std::string& name, const std::string& text);
  // A line said on the network: broadcast and kept in the channel's history, as the
  // board's are.
  void SayAs(const std::string& name, const std::string& text);
  GatewayChannel Channel;
  NodeIdentity Self;
  MemberSink Sink;
  ExchangeSettings Settings;
  BoardMember Member{Self, Sink, Settings};
  int MailboxBit = -1, NoticeBit = -1;
  bool CityDue = true;
  int64_t CityAtMs = 0;
  std::string City;
  std::string Topic;  // the channel's topic as last carried either way, PC characters
};

}  // namespace tvx
