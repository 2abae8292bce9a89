// The link's settings: `key = value` lines as the board's settings are written.
// Each `irc_channel` line begins a linked channel; the keys after it until the next
// are that channel's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/gateway_settings.h"

namespace tvx {

struct LinkedChannel {
  std::string IrcChannel;  // "#retro"
  std::string ChannelKey;  // the channel's key (+k), when it has one
  uint16_t Node = 0;       // the board line the link takes, 1-99
  uint16_t BoardChannel = 1;
  std::string Name;      // the link's name on the board ("IRC #retro"), at most 35
  bool SetTopic = true;  // the board channel's topic is set on IRC too (IRC's always comes in)
};

struct IrcServer {
  std::string Host;
  uint16_t Port = 6667;
};

struct LinkSettings {
  std::string RaDirectory;    // ends in "/"
  std::string ChatDirectory;  // as the door's TXCONFIG.CFG has it ("" or ends in "/")
  uint8_t ExchangeType = 0;
  std::vector<IrcServer> Servers;
  bool Tls = false;
  std::string CaFile;  // empty: the system's store
  std::string Nick;
  std::string User = "tvxlink";
  std::string RealName = "TOLVEX board link";
  std::string Password;  // the server's (PASS)
  std::string SaslUser, SaslPassword;
  NoticeForm BoardNotices = NoticeForm::Action;
  bool ShowIrcJoins = false;
  double SendBurst = 4;
  double SendRate = 1;  // lines a second once the burst is spent
  size_t QueueLines = 100;
  std::string LogFile;  // empty: standard error
  int LogStyle = 1;
  std::vector<LinkedChannel> Channels;

  bool HoldsSecret() const { return !Password.empty() || !SaslPassword.empty(); }
};

// What the gateway under the link takes of them.
GatewaySettings GatewaySettingsOf(const LinkSettings& settings);

// All or nothing: false with one line per fault (the line number and the key).
bool ParseLinkSettings(const std::string& text, LinkSettings& settings, std::string& error);

// What the run needs of this machine and lacks: the board's directories to write in and
// the log to append to. One line per fault, each naming its key; "" when all is there.
std::string LinkRunFaults(const LinkSettings& settings);

// A settings file holding a password must not be readable by the group or the world:
// `mode` is the file's permission bits.
bool SecretFileModeSafe(unsigned mode);

}  // namespace tvx
