#include "link/link_settings.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/text_utils.h"

namespace tvx {

namespace {

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool Whole(const std::string& text, long low, long high, long& out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

bool Decimal(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !(v >= low && v <= high)) return false;
  out = v;
  return true;
}

bool Flag(const std::string& text, bool& out) {
  if (text == "yes" || text == "on" || text == "1" || text == "true") return out = true, true;
  if (text == "no" || text == "off" || text == "0" || text == "false") return out = false, true;
  return false;
}

std::string AsDirectory(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Nothing a server could take for a second word or line.
bool IrcWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c == ' ' || c == ',' || c == '\r' || c == '\n' || c == '\0' || c == '\x07') return false;
  return true;
}

bool Server(const std::string& text, IrcServer& out) {
  std::string host = text;
  long port = 0;
  size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    if (!Whole(text.substr(colon + 1), 1, 65535, port)) return false;
  }
  if (host.empty() || !IrcWord(host)) return false;
  out.Host = host;
  out.Port = port == 0 ? 0 : static_cast<uint16_t>(port);
  return true;
}

}  // namespace

// One flat branch per key: long, but each branch stands alone.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool ParseLinkSettings(const std::string& text, LinkSettings& settings, std::string& error) {
  LinkSettings s;
  std::string faults;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(number);
    if (eq == std::string::npos) {
      faults += where + ": not `key = value`\n";
      continue;
    }
    const std::string key = Trimmed(line.substr(0, eq));
    const std::string value = Trimmed(line.substr(eq + 1));
    auto bad = [&](const std::string& why) { faults += where + ": " + key + ": " + why + "\n"; };
    LinkedChannel* channel = s.Channels.empty() ? nullptr : &s.Channels.back();
    auto needChannel = [&] {
      if (channel == nullptr) bad("belongs to a linked channel: put it after an irc_channel line");
      return channel != nullptr;
    };
    long n = 0;
    if (key == "ra_directory") {
      if (value.empty()) bad("needs a directory");
      s.RaDirectory = AsDirectory(value);
    } else if (key == "chat_directory") {
      s.ChatDirectory = value.empty() ? value : AsDirectory(value);
    } else if (key == "exchange_type") {
      if (value == "0" || value == "3")
        s.ExchangeType = static_cast<uint8_t>(value[0] - '0');
      else
        bad("0 (mailbox files) or 3 (common memory)");
    } else if (key == "server") {
      IrcServer server;
      if (Server(value, server)) {
        s.Servers.push_back(server);
      } else {
        bad("host or host:port");
      }
    } else if (key == "tls") {
      if (!Flag(value, s.Tls)) bad("yes or no");
    } else if (key == "ca_file") {
      s.CaFile = value;
    } else if (key == "nick") {
      if (!IrcWord(value) || value[0] == '#' || value[0] == ':' || value.size() > 30)
        bad("one word of at most 30 characters");
      else
        s.Nick = value;
    } else if (key == "user") {
      if (!IrcWord(value))
        bad("one word");
      else
        s.User = value;
    } else if (key == "real_name") {
      s.RealName = value;
    } else if (key == "password") {
      s.Password = value;
    } else if (key == "sasl_user") {
      s.SaslUser = value;
    } else if (key == "sasl_password") {
      s.SaslPassword = value;
    } else if (key == "board_notices") {
      if (value == "action")
        s.BoardNotices = NoticeForm::Action;
      else if (value == "notice")
        s.BoardNotices = NoticeForm::Notice;
      else if (value == "message")
        s.BoardNotices = NoticeForm::Message;
      else
        bad("action, notice or message");
    } else if (key == "show_irc_joins") {
      if (!Flag(value, s.ShowIrcJoins)) bad("yes or no");
    } else if (key == "send_burst") {
      if (!Decimal(value, 1, 100, s.SendBurst)) bad("1 to 100 lines");
    } else if (key == "send_rate") {
      if (!Decimal(value, 0.1, 100, s.SendRate)) bad("0.1 to 100 lines a second");
    } else if (key == "queue_lines") {
      if (Whole(value, 1, 100000, n))
        s.QueueLines = static_cast<size_t>(n);
      else
        bad("1 to 100000");
    } else if (key == "log_file") {
      s.LogFile = value;
    } else if (key == "log_style") {
      if (Whole(value, 0, 2, n))
        s.LogStyle = static_cast<int>(n);
      else
        bad("0, 1 or 2");
    } else if (key == "irc_channel") {
      if (value.size() < 2 || (value[0] != '#' && value[0] != '&') || !IrcWord(value) ||
          value.size() > 50)
        bad("a channel name such as #retro");
      s.Channels.push_back(LinkedChannel());
      s.Channels.back().IrcChannel = value;
      s.Channels.back().Name = CutText("IRC " + value, 35);
    } else if (key == "channel_key") {
      if (needChannel()) {
        if (!IrcWord(value))
          bad("one word");
        else
          channel->ChannelKey = value;
      }
    } else if (key == "node") {
      if (needChannel()) {
        if (Whole(value, 1, 99, n))
          channel->Node = static_cast<uint16_t>(n);
        else
          bad("a board line, 1 to 99");
      }
    } else if (key == "board_channel") {
      if (needChannel()) {
        if (Whole(value, 1, 99, n))
          channel->BoardChannel = static_cast<uint16_t>(n);
        else
          bad("1 to 99");
      }
    } else if (key == "name") {
      if (needChannel()) {
        if (value.empty() || value.size() > 35)
          bad("1 to 35 characters");
        else
          channel->Name = value;
      }
    } else {
      bad("unknown key");
    }
  }
  if (s.RaDirectory.empty()) faults += "ra_directory: missing\n";
  if (s.Servers.empty()) faults += "server: missing\n";
  if (s.Nick.empty()) faults += "nick: missing\n";
  if (s.Channels.empty()) faults += "irc_channel: no linked channel\n";
  if (!s.SaslUser.empty() != !s.SaslPassword.empty())
    faults += "sasl_user, sasl_password: give both or neither\n";
  for (size_t i = 0; i < s.Channels.size(); ++i) {
    const LinkedChannel& c = s.Channels[i];
    if (c.Node == 0) faults += c.IrcChannel + ": node: missing\n";
    for (size_t j = 0; j < i; ++j) {
      if (c.Node != 0 && s.Channels[j].Node == c.Node)
        faults += c.IrcChannel + ": node " + std::to_string(c.Node) + " is already " +
                  s.Channels[j].IrcChannel + "'s\n";
      if (s.Channels[j].IrcChannel == c.IrcChannel) faults += c.IrcChannel + ": linked twice\n";
    }
  }
  if (s.ChatDirectory.empty()) s.ChatDirectory = s.RaDirectory;
  for (IrcServer& server : s.Servers)
    if (server.Port == 0) server.Port = s.Tls ? 6697 : 6667;
  if (!faults.empty()) {
    error = faults;
    return false;
  }
  settings = s;
  return true;
}

bool SecretFileModeSafe(unsigned mode) {
  return (mode & 0044) == 0;
}

}  // namespace tvx
