/*
 * Reads the link's settings text into a LinkSettings and hands the gateway its share. Each key and
 * value goes through TakeKey, which looks the key up in two tables, one for the link as a whole
 * and one for the channel begun last, so the order of lines matters for channel keys. WholeFaults
 * then looks for what no single line can show, such as missing or repeated entries. Faults are
 * gathered rather than stopping at the first, and the caller's settings change only when there are
 * none.
 */
#include "link/link_settings.h"

#include "gateway/settings_lines.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

using settings_lines::AsDirectory;
using settings_lines::Decimal;
using settings_lines::Fault;
using settings_lines::Number;
using settings_lines::Text;
using settings_lines::Whole;
using settings_lines::YesNo;
constexpr Fault kFine = settings_lines::kTaken;

// Nothing a server could take for a second word or line.
bool IrcWord(const std::string& text) {
  // Callers lean on this refusal of empty text: Nick reads v[0] straight after it.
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
    // The range starts at 1, so a port of 0 can only mean that none was given; ParseLinkSettings
    // fills it in later.
    if (!Whole(text.substr(colon + 1), 1, 65535, port)) return false;
  }
  if (host.empty() || !IrcWord(host)) return false;
  out.Host = host;
  out.Port = port == 0 ? 0 : static_cast<uint16_t>(port);
  return true;
}

// What one key takes: the value checked and stored, or why not. A key of a linked channel
// is handed the channel its line follows.

Fault OneWord(std::string& field, const std::string& v) {
  if (!IrcWord(v)) return "one word";
  field = v;
  return kFine;
}

Fault Nick(const std::string& v, LinkSettings& s) {
  // In an IRC line a leading ':' marks the last parameter, and '#' begins a channel name, so
  // neither may begin a nick.
  if (!IrcWord(v) || v[0] == '#' || v[0] == ':' || v.size() > 30)
    return "one word of at most 30 characters";
  s.Nick = v;
  return kFine;
}

Fault BoardNotices(const std::string& v, LinkSettings& s) {
  if (v == "action")
    s.BoardNotices = NoticeForm::Action;
  else if (v == "notice")
    s.BoardNotices = NoticeForm::Notice;
  else if (v == "message")
    s.BoardNotices = NoticeForm::Message;
  else
    return "action, notice or message";
  return kFine;
}

// Taken even when misnamed, so the keys after it still find their channel.
Fault IrcChannel(const std::string& v, LinkSettings& s) {
  s.Channels.push_back(LinkedChannel());
  s.Channels.back().IrcChannel = v;
  // A default, "IRC #retro" for "#retro"; a `name` line after this one replaces it.
  s.Channels.back().Name = CutText("IRC " + v, 35);
  if (v.size() < 2 || (v[0] != '#' && v[0] != '&') || !IrcWord(v) || v.size() > 50)
    return "a channel name such as #retro";
  return kFine;
}

struct GlobalKey {
  const char* Key;
  Fault (*Take)(const std::string& value, LinkSettings& s);
};

// Each entry checks a value and stores it, returning kFine or the text of the fault. A `server` or
// `irc_channel` line adds to a list; the entries that assign a field directly overwrite it.
const GlobalKey kGlobalKeys[] = {
    {"ra_directory",
     [](const std::string& v, LinkSettings& s) {
       s.RaDirectory = AsDirectory(v);
       return v.empty() ? "needs a directory" : kFine;
     }},
    {"chat_directory",
     [](const std::string& v, LinkSettings& s) {
       // Empty stays empty here, so that ParseLinkSettings can still tell that the board's own
       // directory is to be used.
       s.ChatDirectory = v.empty() ? v : AsDirectory(v);
       return kFine;
     }},
    {"exchange_type",
     [](const std::string& v, LinkSettings& s) {
       if (v != "0" && v != "3") return "0 (mailbox files) or 3 (common memory)";
       s.ExchangeType = static_cast<uint8_t>(v[0] - '0');
       return kFine;
     }},
    {"server",
     [](const std::string& v, LinkSettings& s) {
       IrcServer server;
       if (!Server(v, server)) return "host or host:port";
       s.Servers.push_back(server);
       return kFine;
     }},
    {"tls", [](const std::string& v, LinkSettings& s) { return YesNo(s.Tls, v); }},
    {"ca_file", [](const std::string& v, LinkSettings& s) { return Text(s.CaFile, v); }},
    {"nick", Nick},
    {"user", [](const std::string& v, LinkSettings& s) { return OneWord(s.User, v); }},
    {"real_name", [](const std::string& v, LinkSettings& s) { return Text(s.RealName, v); }},
    {"password", [](const std::string& v, LinkSettings& s) { return Text(s.Password, v); }},
    {"sasl_user", [](const std::string& v, LinkSettings& s) { return Text(s.SaslUser, v); }},
    {"sasl_password",
     [](const std::string& v, LinkSettings& s) { return Text(s.SaslPassword, v); }},
    {"board_notices", BoardNotices},
    {"show_irc_joins",
     [](const std::string& v, LinkSettings& s) { return YesNo(s.ShowIrcJoins, v); }},
    {"send_burst",
     [](const std::string& v, LinkSettings& s) {
       return Decimal(v, 1, 100, s.SendBurst) ? kFine : "1 to 100 lines";
     }},
    {"send_rate",
     [](const std::string& v, LinkSettings& s) {
       return Decimal(v, 0.1, 100, s.SendRate) ? kFine : "0.1 to 100 lines a second";
     }},
    {"queue_lines",
     [](const std::string& v, LinkSettings& s) {
       return Number(s.QueueLines, v, 1, 100000, "1 to 100000");
     }},
    {"log_file", [](const std::string& v, LinkSettings& s) { return Text(s.LogFile, v); }},
    {"log_style", [](const std::string& v,
                     LinkSettings& s) { return Number(s.LogStyle, v, 0, 2, "0, 1 or 2"); }},
    {"irc_channel", IrcChannel},
};

struct ChannelKey {
  const char* Key;
  Fault (*Take)(const std::string& value, LinkedChannel& c);
};

// These entries see one channel only, the last in the list, and so cannot compare it with the
// others; WholeFaults does that.
const ChannelKey kChannelKeys[] = {
    {"channel_key",
     [](const std::string& v, LinkedChannel& c) { return OneWord(c.ChannelKey, v); }},
    {"node", [](const std::string& v,
                LinkedChannel& c) { return Number(c.Node, v, 1, 99, "a board line, 1 to 99"); }},
    {"board_channel", [](const std::string& v,
                         LinkedChannel& c) { return Number(c.BoardChannel, v, 1, 99, "1 to 99"); }},
    {"set_topic", [](const std::string& v, LinkedChannel& c) { return YesNo(c.SetTopic, v); }},
    {"name",
     [](const std::string& v, LinkedChannel& c) {
       // The length is counted in bytes, and a longer name is refused, whereas the default name is
       // cut to fit.
       if (v.empty() || v.size() > 35) return "1 to 35 characters";
       c.Name = v;
       return kFine;
     }},
};

// Why one `key = value` cannot be taken; empty when it is.
std::string TakeKey(const std::string& key, const std::string& value, LinkSettings& s) {
  for (const GlobalKey& k : kGlobalKeys) {
    if (key != k.Key) continue;
    const Fault fault = k.Take(value, s);
    // Fault is a plain character pointer, so this compares addresses, not text: a taker must
    // return kFine itself to report success.
    return fault == kFine ? std::string() : fault;
  }
  for (const ChannelKey& k : kChannelKeys) {
    if (key != k.Key) continue;
    // Without this test, back() would be called on an empty list when a channel key comes before
    // the first irc_channel line.
    if (s.Channels.empty()) return "belongs to a linked channel: put it after an irc_channel line";
    const Fault fault = k.Take(value, s.Channels.back());
    return fault == kFine ? std::string() : fault;
  }
  return "unknown key";
}

// What the settings as a whole lack or repeat.
std::string WholeFaults(const LinkSettings& s) {
  std::string faults;
  if (s.RaDirectory.empty()) faults += "ra_directory: missing\n";
  if (s.Servers.empty()) faults += "server: missing\n";
  if (s.Nick.empty()) faults += "nick: missing\n";
  if (s.Channels.empty()) faults += "irc_channel: no linked channel\n";
  // Each side is a yes or no, so != holds when exactly one of the two is given.
  if (!s.SaslUser.empty() != !s.SaslPassword.empty())
    faults += "sasl_user, sasl_password: give both or neither\n";
  for (size_t i = 0; i < s.Channels.size(); ++i) {
    const LinkedChannel& c = s.Channels[i];
    // 0 is the unset value, as a `node` line takes only 1 to 99. The comparison below passes over
    // it, so two channels without a node are not also reported as sharing one.
    if (c.Node == 0) faults += c.IrcChannel + ": node: missing\n";
    // Looking only at earlier channels meets each pair once and puts the fault on the later one:
    // with nodes 5, 7, 5 the third channel is told that 5 is the first one's.
    for (size_t j = 0; j < i; ++j) {
      if (c.Node != 0 && s.Channels[j].Node == c.Node)
        faults += c.IrcChannel + ": node " + std::to_string(c.Node) + " is already " +
                  s.Channels[j].IrcChannel + "'s\n";
      if (s.Channels[j].IrcChannel == c.IrcChannel) faults += c.IrcChannel + ": linked twice\n";
    }
  }
  return faults;
}

}  // namespace

bool ParseLinkSettings(const std::string& text, LinkSettings& settings, std::string& error) {
  // Filled apart from `settings`, which is assigned only at the end, so a failed parse leaves the
  // caller's copy as it was.
  LinkSettings s;
  std::string faults = settings_lines::ReadLines(
      text,
      [&s](const std::string& key, const std::string& value) { return TakeKey(key, value, s); });
  faults += WholeFaults(s);
  if (s.ChatDirectory.empty()) s.ChatDirectory = s.RaDirectory;
  // Done after all lines are read, because `tls` may come after `server`: a server without a port
  // gets 6697 under TLS and 6667 in the clear.
  for (IrcServer& server : s.Servers)
    if (server.Port == 0) server.Port = s.Tls ? 6697 : 6667;
  if (!faults.empty()) {
    error = faults;
    return false;
  }
  settings = s;
  return true;
}

std::string LinkRunFaults(const LinkSettings& s) {
  return settings_lines::BoardRunFaults(s.RaDirectory, s.ChatDirectory, s.LogFile);
}

bool SecretFileModeSafe(unsigned mode) {
  // 0044 is the read bit of the group and of others: 0600 leaves 0 and passes, 0640 leaves 0040
  // and does not.
  return (mode & 0044) == 0;
}

GatewaySettings GatewaySettingsOf(const LinkSettings& settings) {
  GatewaySettings g;
  g.RaDirectory = settings.RaDirectory;
  g.ChatDirectory = settings.ChatDirectory;
  g.ExchangeType = settings.ExchangeType;
  g.BoardNotices = settings.BoardNotices;
  g.ShowJoins = settings.ShowIrcJoins;
  g.SendBurst = settings.SendBurst;
  g.SendRate = settings.SendRate;
  g.QueueLines = settings.QueueLines;
  // The values go by position, so their order must follow the fields of the gateway's channel
  // type; Node and BoardChannel are both numbers and easily swapped unnoticed. The channel key
  // stays behind.
  for (const LinkedChannel& c : settings.Channels)
    g.Channels.push_back({c.IrcChannel, c.Node, c.BoardChannel, c.Name, c.SetTopic});
  return g;
}

}  // namespace tvx
