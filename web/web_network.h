// The web page as a gateway's other side: what the board says in a published channel is
// handed on to the page at once, and the guests' lines come back as the network's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "gateway/chat_network.h"

namespace tvx {

class WebNetwork : public ChatNetwork {
 public:
  using LineFunction = std::function<void(const GatewayLine& line)>;
  explicit WebNetwork(LineFunction toPage) : toPage_(std::move(toPage)) {}

  // A published board channel's name on this side, and back (0: none).
  static std::string PageChannel(uint16_t boardChannel);
  static uint16_t BoardChannelOf(const std::string& pageChannel);

  void SetGuests(size_t guests) { guests_ = guests; }
  std::string Name() const override { return "the web"; }
  std::string ReachNetworkHelp(uint16_t node) const override;
  std::string ReachBoardHelp() const override { return std::string(); }
  // The page's guests take no private lines.
  bool NameFits(const std::string&) const override { return false; }
  std::string FoldName(const std::string& name) const override { return name; }

  // The page's connections are the web server's: nothing to take up or keep alive here.
  void Begin(int64_t) override {}
  void Tick(int64_t) override {}
  void Service() override {}
  void Close() override {}
  int Fd() const override { return -1; }
  bool WantsWrite() const override { return false; }
  int64_t NextWakeMs(int64_t nowMs) const override { return nowMs + 60000; }

  bool Up() const override { return true; }
  bool ReadyToSend() const override { return true; }
  bool InChannel(const std::string&) const override { return true; }
  size_t CountIn(const std::string&) const override { return guests_; }
  void Send(const GatewayLine& line) override;

 private:
  LineFunction toPage_;
  size_t guests_ = 0;
};

}  // namespace tvx
