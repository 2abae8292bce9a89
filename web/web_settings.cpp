#include "web/web_settings.h"

#include <fstream>

#include "gateway/settings_lines.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

using settings_lines::AsDirectory;
using settings_lines::Decimal;
using settings_lines::Fault;
using settings_lines::Number;
using settings_lines::Text;
using settings_lines::YesNo;
constexpr Fault kFine = settings_lines::kTaken;

// "host:port", "port" or "[v6]:port".
Fault Listen(const std::string& v, WebSettings& s) {
  constexpr Fault why = "host:port, such as 127.0.0.1:8080";
  const size_t colon = v.rfind(':');
  std::string host = colon == std::string::npos ? std::string() : v.substr(0, colon);
  const std::string port = colon == std::string::npos ? v : v.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (Number(s.ListenPort, port, 1, 65535, why) != kFine) return why;
  if (host.find_first_of(" []") != std::string::npos) return why;
  if (!host.empty()) s.ListenHost = host;
  return kFine;
}

// Taken even when out of range, so the keys after it still find their channel.
Fault Channel(const std::string& v, WebSettings& s) {
  s.Channels.push_back(PublishedChannel());
  s.Channels.back().Name = "Web";
  return Number(s.Channels.back().BoardChannel, v, 1, 99, "a board channel, 1 to 99");
}

struct GlobalKey {
  const char* Key;
  Fault (*Take)(const std::string& value, WebSettings& s);
};

const GlobalKey kGlobalKeys[] = {
    {"ra_directory",
     [](const std::string& v, WebSettings& s) {
       s.RaDirectory = AsDirectory(v);
       return v.empty() ? "needs a directory" : kFine;
     }},
    {"chat_directory",
     [](const std::string& v, WebSettings& s) {
       s.ChatDirectory = v.empty() ? v : AsDirectory(v);
       return kFine;
     }},
    {"exchange_type",
     [](const std::string& v, WebSettings& s) {
       if (v != "0" && v != "3") return "0 (mailbox files) or 3 (common memory)";
       s.ExchangeType = static_cast<uint8_t>(v[0] - '0');
       return kFine;
     }},
    {"listen", Listen},
    {"tls_certificate",
     [](const std::string& v, WebSettings& s) { return Text(s.TlsCertificate, v); }},
    {"tls_key", [](const std::string& v, WebSettings& s) { return Text(s.TlsKey, v); }},
    {"title",
     [](const std::string& v, WebSettings& s) {
       if (v.size() > 80) return "at most 80 characters";
       return Text(s.Title, v);
     }},
    {"max_connections",
     [](const std::string& v, WebSettings& s) {
       return Number(s.MaxConnections, v, 1, 10000, "1 to 10000");
     }},
    {"stream_queue_kib",
     [](const std::string& v, WebSettings& s) {
       size_t kib = 0;
       const Fault fault = Number(kib, v, 16, 65536, "16 to 65536");
       s.StreamQueueBytes = kib * 1024;
       return fault;
     }},
    {"guests", [](const std::string& v, WebSettings& s) { return YesNo(s.GuestsOn, v); }},
    {"guest_limit", [](const std::string& v,
                       WebSettings& s) { return Number(s.GuestLimit, v, 1, 1000, "1 to 1000"); }},
    {"guest_burst",
     [](const std::string& v, WebSettings& s) {
       return Decimal(v, 1, 100, s.GuestBurst) ? kFine : "1 to 100 lines";
     }},
    {"guest_rate",
     [](const std::string& v, WebSettings& s) {
       return Decimal(v, 0.01, 100, s.GuestRate) ? kFine : "0.01 to 100 lines a second";
     }},
    {"guests_closed_file",
     [](const std::string& v, WebSettings& s) { return Text(s.GuestsClosedFile, v); }},
    {"log_file", [](const std::string& v, WebSettings& s) { return Text(s.LogFile, v); }},
    {"log_style",
     [](const std::string& v, WebSettings& s) { return Number(s.LogStyle, v, 0, 2, "0, 1 or 2"); }},
    {"channel", Channel},
};

struct ChannelKey {
  const char* Key;
  Fault (*Take)(const std::string& value, PublishedChannel& c);
};

const ChannelKey kChannelKeys[] = {
    {"node", [](const std::string& v,
                PublishedChannel& c) { return Number(c.Node, v, 1, 99, "a board line, 1 to 99"); }},
    {"name",
     [](const std::string& v, PublishedChannel& c) {
       if (v.empty() || v.size() > 35) return "1 to 35 characters";
       c.Name = v;
       return kFine;
     }},
};

std::string TakeKey(const std::string& key, const std::string& value, WebSettings& s) {
  for (const GlobalKey& k : kGlobalKeys) {
    if (key != k.Key) continue;
    const Fault fault = k.Take(value, s);
    return fault == kFine ? std::string() : fault;
  }
  for (const ChannelKey& k : kChannelKeys) {
    if (key != k.Key) continue;
    if (s.Channels.empty()) return "belongs to a published channel: put it after a channel line";
    const Fault fault = k.Take(value, s.Channels.back());
    return fault == kFine ? std::string() : fault;
  }
  return "unknown key";
}

std::string WholeFaults(const WebSettings& s) {
  std::string faults;
  if (s.RaDirectory.empty()) faults += "ra_directory: missing\n";
  if (s.TlsCertificate.empty() != s.TlsKey.empty())
    faults += "tls_certificate, tls_key: give both or neither\n";
  for (size_t i = 0; i < s.Channels.size(); ++i) {
    const PublishedChannel& c = s.Channels[i];
    const std::string name = "channel " + std::to_string(c.BoardChannel);
    if (c.Node == 0) faults += name + ": node: missing\n";
    for (size_t j = 0; j < i; ++j) {
      if (c.Node != 0 && s.Channels[j].Node == c.Node)
        faults += name + ": node " + std::to_string(c.Node) + " is already channel " +
                  std::to_string(s.Channels[j].BoardChannel) + "'s\n";
      if (c.BoardChannel != 0 && s.Channels[j].BoardChannel == c.BoardChannel)
        faults += name + ": published twice\n";
    }
  }
  return faults;
}

std::string ReadFault(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string() : "cannot read " + path;
}

}  // namespace

const PublishedChannel* WebSettings::Published(int channel) const {
  for (const PublishedChannel& c : Channels)
    if (c.BoardChannel == channel) return &c;
  return nullptr;
}

bool ParseWebSettings(const std::string& text, WebSettings& settings, std::string& error) {
  WebSettings s;
  std::string faults = settings_lines::ReadLines(
      text,
      [&s](const std::string& key, const std::string& value) { return TakeKey(key, value, s); });
  faults += WholeFaults(s);
  if (s.ChatDirectory.empty()) s.ChatDirectory = s.RaDirectory;
  if (!faults.empty()) {
    error = faults;
    return false;
  }
  settings = s;
  return true;
}

std::string WebRunFaults(const WebSettings& s) {
  std::string faults = settings_lines::BoardRunFaults(s.RaDirectory, s.ChatDirectory, s.LogFile);
  auto add = [&faults](const char* key, const std::string& why) {
    if (!why.empty()) faults += std::string(key) + ": " + why + "\n";
  };
  if (s.TlsOn()) {
    add("tls_certificate", ReadFault(s.TlsCertificate));
    add("tls_key", ReadFault(s.TlsKey));
  }
  return faults;
}

}  // namespace tvx
