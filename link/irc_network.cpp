/*
 * Carries an IRC session over a socket that is reconnected after a loss. Session output and the
 * gateway's lines are appended to out_, which Service hands to the socket; bytes read go through
 * the line reader into the session, whose callbacks pass events on to the gateway. Tick does what
 * depends on time, and NextWakeMs says when the next of that falls due, so the two must keep the
 * same limits. A lost connection goes through Lost, which clears its state and sets the time of
 * the next attempt.
 */
#include "link/irc_network.h"

#include <algorithm>
#include <limits>

#include "gateway/send_pacing.h"
#include "link/irc_text.h"
#include "link/link_log.h"
#include "link/link_settings.h"
#include "platform/monotonic_clock.h"
#include "platform/program_version.h"
#include "platform/text_utils.h"
#include "records/node_message.h"

namespace tvx {
namespace {

// Both limits count from the last bytes heard: a silent server is pinged after two minutes and
// given up after four, two minutes after the ping.
constexpr int64_t kIdlePingMs = 120000;
constexpr int64_t kDeadServerMs = 240000;
constexpr int64_t kRegisterLimitMs = 60000;
// What waits for the server to take it: registration, PONGs and a few paced lines are far
// less. A server that sends and never reads is dropped, not given our memory.
constexpr size_t kUnsentMax = 65536;
// Going by another nick after a clash, the link asks this often whether its own is free.
constexpr int64_t kNickAskEveryMs = 60000;

IrcLogin Login(const LinkSettings& s) {
  IrcLogin login;
  login.Nick = s.Nick;
  login.User = s.User;
  login.RealName = s.RealName;
  login.Password = s.Password;
  login.SaslUser = s.SaslUser;
  login.SaslPassword = s.SaslPassword;
  login.Version = "tvxlink " + PackageVersion();
  for (const LinkedChannel& c : s.Channels) login.Channels.push_back({c.IrcChannel, c.ChannelKey});
  return login;
}

}  // namespace

IrcNetwork::IrcNetwork(const LinkSettings& settings, LinkLog& log)
    : s_(settings), log_(log), irc_(Login(settings)) {
  // The session's lines are only buffered here, so it can speak in the middle of Take; Service
  // writes them to the socket afterwards.
  irc_.Send = [this](const std::string& line) { out_ += line; };
  irc_.Log = [this](const std::string& text) { log_.Write('#', text); };
  irc_.Said = [this](const std::string& channel, const std::string& nick, const std::string& text,
                     bool notice) { FromIrc(channel, nick, text, notice); };
  irc_.Moved = [this](const std::string& channel, const std::string& nick, bool joined) {
    Events()->Moved(channel, BoardTextFromIrc(nick), joined);
  };
  // CTCP answers are handed to the gateway instead of going straight into out_ as the session's
  // PONG does.
  irc_.Answer = [this](const std::string& line) { Events()->QueueOwn(line); };
  irc_.NoSuchNick = [this](const std::string& nick) {
    Events()->NoSuchName(nick, BoardTextFromIrc(nick));
  };
  irc_.Topic = [this](const std::string& channel, const std::string& nick,
                      const std::string& text) {
    Events()->TopicSet(channel, BoardTextFromIrc(nick), BoardTextFromIrc(StripIrcFormatting(text)));
  };
}

std::string IrcNetwork::ReachNetworkHelp(uint16_t node) const {
  return "To reach an IRC user: /s," + NumText(node) + " <nick> <text>";
}

std::string IrcNetwork::ReachBoardHelp() const {
  return "To reach a caller: /msg <this nick> <line> <text>, the line as /w shows it";
}

bool IrcNetwork::NameFits(const std::string& name) const {
  // The name is used as a PRIVMSG target, where a comma would make several targets of it and a
  // leading # or & a channel.
  return name.find_first_of(",#&:*!@") == std::string::npos;
}

void IrcNetwork::FromIrc(const std::string& channel, const std::string& nick,
                         const std::string& text, bool notice) {
  // An empty channel is how the session marks a line said to the link's own nick. A private notice
  // stops here, while one in a channel is passed on like any other line.
  if (channel.empty()) {
    if (!notice) Events()->SaidPrivately(nick, BoardTextFromIrc(nick), BoardTextFromIrc(text));
    return;
  }
  for (const BoardLine& line : BoardLinesFromIrc(nick, text))
    Events()->SaidInChannel(channel, line.Name, line.Text);
}

void IrcNetwork::Send(const GatewayLine& line) {
  NodeMessage message;
  message.FromNode = line.FromNode;
  message.FromName = line.Name;
  message.Text = line.Text;
  switch (line.How) {
    case GatewayLine::Form::Said:
      out_ += FormatIrcLine("PRIVMSG", {line.To, IrcTextFromBoard(message)});
      break;
    case GatewayLine::Form::Action:
      out_ += FormatIrcLine("PRIVMSG", {line.To, AsAction(IrcTextFromBoard(message))});
      break;
    case GatewayLine::Form::Notice:
      out_ += FormatIrcLine("NOTICE", {line.To, IrcTextFromBoard(message)});
      break;
    case GatewayLine::Form::Private:
      out_ += FormatIrcLine("PRIVMSG", {line.To, IrcTextFromBoard(line.Name, line.Text)});
      break;
    case GatewayLine::Form::Reply: out_ += FormatIrcLine("NOTICE", {line.To, line.Text}); break;
    case GatewayLine::Form::Topic:
      out_ += FormatIrcLine("TOPIC", {line.To, Cp437ToUtf8Text(line.Text)});
      break;
    // An own line is already complete, CR LF included, and must not be formatted again.
    case GatewayLine::Form::Own: out_ += line.Text; break;
  }
}

void IrcNetwork::Tick(int64_t now) {
  // Each step asks Open() again, because the one before may have ended in Lost, which closes the
  // socket.
  if (!net_.Open() && now >= reconnectAtMs_) Connect(now);
  // The minute runs from the start of Connect, so it covers the name lookup as well as the login.
  if (net_.Open() && !irc_.Registered() && now - connectedAtMs_ > kRegisterLimitMs)
    Lost(net_.Resolving() ? "no answer from the name lookup" : "no welcome from the server");
  if (net_.Open() && irc_.Registered()) KeepAlive(now);
  if (net_.Open() && irc_.NickTaken() && now >= nickAskAtMs_) {
    irc_.AskForNick();
    nickAskAtMs_ = now + kNickAskEveryMs;
  }
}

void IrcNetwork::Close() {
  if (net_.Ready()) {
    // QUIT gets a single chance to be written; the socket is closed next whether or not it went
    // out.
    out_ += FormatIrcLine("QUIT", {"board link stopping"});
    std::string in;
    net_.Service(in, out_);
  }
  net_.Close();
}

bool IrcNetwork::WantsWrite() const {
  return net_.WantsWrite() || (!out_.empty() && net_.Ready());
}

// Nothing more while the socket has not taken the last lines.
bool IrcNetwork::ReadyToSend() const {
  return net_.Ready() && irc_.Registered() && out_.size() < 2 * kIrcLineMax;
}

int64_t IrcNetwork::NextWakeMs(int64_t now) const {
  // What was read and not yet taken, or left to read by the bound, comes next turn.
  if (!in_.empty() || net_.MoreToRead()) return now;
  int64_t next = std::numeric_limits<int64_t>::max();
  if (!net_.Open()) next = std::min(next, reconnectAtMs_);
  if (net_.Open() && !irc_.Registered())
    next = std::min(next, connectedAtMs_ + kRegisterLimitMs + 1);
  // The extra millisecond matches the `>` in KeepAlive. Last heard at 5000, the link wakes at
  // 125001, when 120001 is over the limit; at 125000 the turn would do nothing.
  if (net_.Open() && irc_.Registered())
    next = std::min(next, lastHeardMs_ + (pingSent_ ? kDeadServerMs : kIdlePingMs) + 1);
  if (net_.Open() && irc_.NickTaken()) next = std::min(next, nickAskAtMs_);
  return next;
}

void IrcNetwork::Connect(int64_t now) {
  // The index grows with each loss and wraps round the list: with three servers, index 4 is the
  // second one. The list must not be empty.
  const IrcServer& server = s_.Servers[serverIndex_ % s_.Servers.size()];
  log_.Write('#', "Connecting to " + server.Host + ":" + std::to_string(server.Port) +
                      (s_.Tls ? " (TLS)" : ""));
  connectedAtMs_ = now;
  out_.clear();
  in_.clear();
  reader_ = IrcLineReader();  // no piece of the last connection's line
  if (!net_.Connect(server.Host, server.Port, s_.Tls, s_.CaFile)) {
    Lost(net_.FailureText());
    return;
  }
  // The login waits until Service finds the socket ready.
  begun_ = false;
}

// `overran`: the server would not take what we sent; the pause before the next try
// grows as after a failed connection, welcome or not.
void IrcNetwork::Lost(const std::string& why, bool overran) {
  // Read now, because Begin below resets it.
  const bool wasUp = irc_.Registered();
  overran_ = overran;
  net_.Close();
  irc_.Begin();  // forget the old connection's state
  // Begin has just put its login lines in out_, so the clearing must come after it. They are
  // written afresh when the next connection is ready.
  out_.clear();
  in_.clear();
  log_.Write('!', (wasUp ? "Disconnected from IRC: " : "Cannot reach IRC: ") + why);
  // The session is already reset, so a gateway that asks Up() from here gets false.
  Events()->NetworkLost();
  // A connection that had been welcomed starts the pauses over. Attempts that fail in a row wait
  // about 1, 2, then 4 seconds.
  if (wasUp && !overran) failures_ = 0;
  reconnectAtMs_ = MonotonicMs() + ReconnectDelayMs(failures_);
  ++failures_;
  ++serverIndex_;
}

void IrcNetwork::KeepAlive(int64_t now) {
  if (now - lastHeardMs_ > kDeadServerMs) {
    Lost("the server stopped answering");
    return;
  }
  // One PING for each silence: pingSent_ stays set until Service reads something.
  if (now - lastHeardMs_ > kIdlePingMs && !pingSent_) {
    out_ += FormatIrcLine("PING", {"tvxlink"});
    pingSent_ = true;
  }
}

void IrcNetwork::Service() {
  if (!net_.Open()) return;
  if (!net_.Service(in_, out_)) {
    Lost(net_.FailureText());
    return;
  }
  if (!net_.Ready()) return;
  // Once per connection, when the socket is first ready: the login goes out and the silence is
  // counted from now, not from the last connection.
  if (!begun_) {
    begun_ = true;
    irc_.Begin();
    lastHeardMs_ = MonotonicMs();
    pingSent_ = false;
  }
  if (!in_.empty()) {
    lastHeardMs_ = MonotonicMs();
    pingSent_ = false;
    reader_.Feed(in_.data(), in_.size());
    in_.clear();
    const bool wasRegistered = irc_.Registered();
    std::string line;
    while (reader_.Next(line)) irc_.Take(line);
    // Told after the whole batch, so lines that came behind the welcome in the same read have been
    // taken already.
    if (!wasRegistered && irc_.Registered()) Welcomed();
  }
  // What registration and PONG put out goes at once.
  if (!out_.empty() && !net_.Service(in_, out_)) {
    Lost(net_.FailureText());
    return;
  }
  if (out_.size() > kUnsentMax)
    Lost("the server takes nothing of what is sent (" + std::to_string(out_.size() / 1024) +
             " KiB waiting)",
         true);
}

void IrcNetwork::Welcomed() {
  // After an overrun the welcome leaves the count alone, so a server that greets and then stops
  // reading meets longer and longer pauses.
  if (!overran_) failures_ = 0;
  log_.Write('#', "Connected to IRC as " + irc_.Nick());
  nickAskAtMs_ = MonotonicMs() + kNickAskEveryMs;
  Events()->NetworkWelcomed();
}

}  // namespace tvx
