// The gateway's settings: `key = value` lines as the link's are written. Each `channel`
// line begins a published channel; the keys after it until the next are that channel's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct PublishedChannel {
  uint16_t BoardChannel = 0;  // 1-99
  uint16_t Node = 0;          // the board line the gateway takes for it, 1-99
  std::string Name;           // the gateway's name on the board there, at most 35
};

struct WebSettings {
  std::string RaDirectory;    // ends in "/"
  std::string ChatDirectory;  // as the door's TXCONFIG.CFG has it ("" or ends in "/")
  uint8_t ExchangeType = 0;
  std::string ListenHost = "127.0.0.1";
  uint16_t ListenPort = 8080;
  std::string TlsCertificate, TlsKey;  // both or neither: TLS where given
  std::string Title = "Board chat";
  size_t MaxConnections = 200;
  // What one browser may have waiting unsent before it is let go.
  size_t StreamQueueBytes = 256 * 1024;
  bool GuestsOn = false;
  size_t GuestLimit = 10;
  double GuestBurst = 3;
  double GuestRate = 0.5;  // lines a second once the burst is spent
  // While this file exists guests are shut out at once (and those on are let go).
  std::string GuestsClosedFile;
  std::string LogFile;  // empty: standard error
  int LogStyle = 1;
  std::vector<PublishedChannel> Channels;

  bool TlsOn() const { return !TlsCertificate.empty(); }
  const PublishedChannel* Published(int channel) const;
};

// All or nothing: false with one line per fault (the line number and the key).
bool ParseWebSettings(const std::string& text, WebSettings& settings, std::string& error);

// What the run needs of this machine and lacks: the board's directories to write in, the
// log to append to, the certificate and key to read. One line per fault; "" when all is there.
std::string WebRunFaults(const WebSettings& settings);

}  // namespace tvx
