// What a gateway needs of the board and of its channels, whatever network is on the
// other side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

// One channel carried: the board line the gateway takes for it and the network's channel.
struct GatewayChannel {
  std::string NetworkChannel;  // "#retro"
  uint16_t Node = 0;           // 1-99
  uint16_t BoardChannel = 1;
  std::string Name;      // the gateway's name on the board ("IRC #retro"), at most 35
  bool SetTopic = true;  // the board channel's topic is set on the network too
};

// How the board's own lines ("Entering..", "Leaving...") go to the network.
enum class NoticeForm { Action, Notice, Message };

struct GatewaySettings {
  std::string RaDirectory;    // ends in "/"
  std::string ChatDirectory;  // as the door's TXCONFIG.CFG has it ("" or ends in "/")
  uint8_t ExchangeType = 0;
  NoticeForm BoardNotices = NoticeForm::Action;
  bool ShowJoins = false;  // the network's comings and goings said on the board
  double SendBurst = 4;
  double SendRate = 1;  // lines a second once the burst is spent
  size_t QueueLines = 100;
  std::vector<GatewayChannel> Channels;
};

}  // namespace tvx
