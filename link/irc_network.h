// An IRC network as a gateway's other side: the session's lines over the socket,
// reconnecting, keeping alive, and the board's lines put in IRC's form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/chat_network.h"
#include "link/irc_line.h"
#include "link/irc_session.h"
#include "platform/net_stream.h"

namespace tvx {

struct LinkSettings;
class LinkLog;

class IrcNetwork : public ChatNetwork {
 public:
  IrcNetwork(const LinkSettings& settings, LinkLog& log);

  std::string Name() const override { return "IRC"; }
  std::string ReachNetworkHelp(uint16_t node) const override;
  std::string ReachBoardHelp() const override;
  bool NameFits(const std::string& name) const override;
  std::string FoldName(const std::string& name) const override { return FoldIrcName(name); }

  void Begin(int64_t nowMs) override { reconnectAtMs_ = nowMs; }
  void Tick(int64_t nowMs) override;
  void Service() override;
  void Close() override;

  int Fd() const override { return net_.Fd(); }
  bool WantsWrite() const override;
  int64_t NextWakeMs(int64_t nowMs) const override;

  bool Up() const override { return irc_.Registered(); }
  bool ReadyToSend() const override;
  bool InChannel(const std::string& channel) const override { return irc_.Joined(channel); }
  size_t CountIn(const std::string& channel) const override { return irc_.CountIn(channel); }
  void Send(const GatewayLine& line) override;

 private:
  void FromIrc(const std::string& channel, const std::string& nick, const std::string& text,
               bool notice);
  void Connect(int64_t now);
  void Lost(const std::string& why, bool overran = false);
  void KeepAlive(int64_t now);
  void Welcomed();

  const LinkSettings& s_;
  LinkLog& log_;
  IrcSession irc_;
  NetStream net_;
  IrcLineReader reader_;
  std::string in_, out_;
  bool begun_ = false;
  int64_t nickAskAtMs_ = 0;
  bool pingSent_ = false;
  bool overran_ = false;  // the last connection was dropped for not taking what we sent
  int failures_ = 0;
  size_t serverIndex_ = 0;
  int64_t reconnectAtMs_ = 0, connectedAtMs_ = 0, lastHeardMs_ = 0;
};

}  // namespace tvx
