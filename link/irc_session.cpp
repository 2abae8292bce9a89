/*
 * Runs the client's side of an IRC session without touching a socket: Take reads one server line,
 * answers through Send and reports events through the other callbacks. Begin resets the state and
 * sends the login; the welcome then settles the nick and joins the linked channels, and later
 * lines keep the member lists current. Channels and nicks are folded before they serve as keys, so
 * a lookup must fold too. While the link goes by another nick, its owner calls AskForNick from
 * time to time, and the reply, or the holder leaving, leads to ReclaimNick.
 */
#include "link/irc_session.h"

#include "link/irc_text.h"

namespace tvx {

namespace {

constexpr size_t kNickMax = 30;
// Who is in a channel is only counted: a server that lists more names, or longer ones
// than any nick, is not given the memory for them.
constexpr size_t kMembersMax = 4096;
constexpr size_t kMemberNameMax = 64;

void AddMember(std::set<std::string>& members, const std::string& nick) {
  // A full list takes no more names, so a count stops at 4096.
  if (nick.empty() || nick.size() > kMemberNameMax || members.size() >= kMembersMax) return;
  members.insert(FoldIrcName(nick));
}

}  // namespace

// Only A to Z and four signs change, whatever the locale, and the bytes of UTF-8 characters stay
// as they are. `Nick[1]` gives `nick{1}`.
std::string FoldIrcName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '[')
      c = '{';
    else if (c == ']')
      c = '}';
    else if (c == '\\')
      c = '|';
    else if (c == '~')
      c = '^';
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four digits of 6: "Man" gives 19, 22, 5, 46, which is
    // "TWFu". The casts to uint8_t keep a byte over 127 from spreading its sign over the other
    // bits.
    const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  // One or two bytes left over are filled with zero bits and padded to four signs: "M" gives
  // "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// nick_ is read from login_, since the parameter has been moved from by then.
IrcSession::IrcSession(IrcLogin login) : login_(std::move(login)), nick_(login_.Nick) {}

void IrcSession::Out(const std::string& command, const std::vector<std::string>& params) {
  if (Send) Send(FormatIrcLine(command, params));
}

void IrcSession::Begin() {
  registered_ = false;
  nick_ = login_.Nick;
  nickTries_ = 0;
  members_.clear();
  namesComing_.clear();
  joined_.clear();
  saslUnderWay_ = !login_.SaslUser.empty();
  // CAP REQ ahead of NICK and USER makes the server hold the welcome back until CAP END, which
  // leaves room for the SASL exchange. PASS must precede those two as well.
  if (saslUnderWay_) Out("CAP", {"REQ", "sasl"});
  if (!login_.Password.empty()) Out("PASS", {login_.Password});
  Out("NICK", {nick_});
  Out("USER", {login_.User, "0", "*", login_.RealName});
}

void IrcSession::Join(const std::pair<std::string, std::string>& channel) {
  if (channel.second.empty())
    Out("JOIN", {channel.first});
  else
    Out("JOIN", {channel.first, channel.second});
}

void IrcSession::NextNick() {
  // A number in place of the nick's tail, so the name stays at most 30 long.
  ++nickTries_;
  const std::string suffix = std::to_string(nickTries_);
  // Built from the configured nick, not the last try, so digits do not pile up: "Board" gives
  // "Board1", then "Board2". A nick of 30 keeps 29 characters for try 1 and 28 for try 10.
  std::string base = login_.Nick.substr(0, kNickMax - suffix.size());
  nick_ = base + suffix;
  Out("NICK", {nick_});
}

bool IrcSession::Joined(const std::string& channel) const {
  return joined_.count(FoldIrcName(channel)) > 0;
}

// Gives the channel as the settings spell it, whatever case the server used, or null when it is
// not linked. The pointer leads into login_.
const std::string* IrcSession::LinkedChannel(const std::string& name) const {
  const std::string folded = FoldIrcName(name);
  for (const auto& channel : login_.Channels)
    if (FoldIrcName(channel.first) == folded) return &channel.first;
  return nullptr;
}

size_t IrcSession::CountIn(const std::string& channel) const {
  auto it = members_.find(FoldIrcName(channel));
  if (it == members_.end()) return 0;
  // The link's own nick is not counted: three names with ours among them give 2.
  return it->second.size() - (it->second.count(FoldIrcName(nick_)) ? 1 : 0);
}

void IrcSession::Forget(const std::string& channel, const std::string& nick, bool tell) {
  auto it = members_.find(FoldIrcName(channel));
  // A nick that was not in the list is not reported, so a second departure stays silent.
  if (it == members_.end() || it->second.erase(FoldIrcName(nick)) == 0) return;
  if (tell && Moved) Moved(channel, nick, false);
}

bool IrcSession::NickTaken() const {
  // Before the welcome the nick is not settled yet, so the answer is false.
  return registered_ && !SameNick(nick_, login_.Nick);
}

void IrcSession::AskForNick() {
  if (NickTaken()) Out("ISON", {login_.Nick});
}

void IrcSession::ReclaimNick() {
  if (NickTaken()) Out("NICK", {login_.Nick});
}

// As a client does: VERSION and PING get their NOTICE, the rest nothing.
void IrcSession::AnswerCtcp(const std::string& nick, const std::string& request) {
  std::string body = request.substr(1);
  if (!body.empty() && body.back() == '\x01') body.pop_back();
  // With no blank, find gives npos and substr takes the whole body as the command.
  const size_t blank = body.find(' ');
  std::string command = body.substr(0, blank);
  for (char& ch : command)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  std::string reply;
  // The command is matched in upper case, but a PING goes back with its body unchanged, so the
  // asker can recognise its own argument.
  if (command == "VERSION")
    reply = "VERSION " + login_.Version;
  else if (command == "PING")
    reply = body;
  if (reply.empty()) return;
  const std::string line = FormatIrcLine("NOTICE", {nick, "\x01" + reply + "\x01"});
  if (Answer)
    Answer(line);
  else if (Send)
    Send(line);
}

// One flat branch per server command, as the protocol lists them.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void IrcSession::Take(const std::string& line) {
  IrcMessage m;
  if (!ParseIrcLine(line, m)) return;
  const std::string nick = NickOf(m.Prefix);
  // Worked out before the branches, since some of them change nick_.
  const bool fromUs = SameNick(nick, nick_);
  // A missing parameter reads as empty, so a short line cannot index past the end. Branches that
  // must tell missing from empty test the count themselves.
  auto param = [&m](size_t i) { return i < m.Params.size() ? m.Params[i] : std::string(); };
  const std::string& c = m.Command;

  if (c == "PING") {
    Out("PONG", {param(0)});
  } else if (c == "001") {
    registered_ = true;
    // The server's word on the nick counts, as it may have shortened the one asked for.
    if (!param(0).empty()) nick_ = param(0);
    if (Log) Log("Registered on IRC as " + nick_);
    for (const auto& channel : login_.Channels) Join(channel);
  } else if ((c == "433" || c == "432" || c == "436") && !registered_) {
    // Only during the login: after the welcome the same numerics answer a failed ReclaimNick, and
    // the nick in use is kept.
    NextNick();
  } else if (c == "CAP" && param(1) == "ACK" && saslUnderWay_) {
    Out("AUTHENTICATE", {"PLAIN"});
  } else if (c == "CAP" && param(1) == "NAK" && saslUnderWay_) {
    if (Log) Log("The server offers no SASL: going on without it");
    saslUnderWay_ = false;
    Out("CAP", {"END"});
  } else if (c == "AUTHENTICATE" && param(0) == "+" && saslUnderWay_) {
    // PLAIN wants two identities and the password with NULs between them; the user name serves as
    // both. The NUL is built by count because the literal "\0" would append nothing.
    Out("AUTHENTICATE", {Base64(login_.SaslUser + std::string(1, '\0') + login_.SaslUser +
                                std::string(1, '\0') + login_.SaslPassword)});
  } else if (c == "903" || c == "904" || c == "905" || c == "906" || c == "907") {
    if (c != "903" && Log) Log("SASL login refused (" + c + "): going on without it");
    saslUnderWay_ = false;
    // Sent whether the login was accepted or refused, since the server holds the welcome back
    // until it comes.
    Out("CAP", {"END"});
  } else if (c == "353" && m.Params.size() >= 4 && LinkedChannel(param(2)) != nullptr) {
    // The names may come over several 353 lines. They gather apart until 366 ends them, so CountIn
    // does not see half a list.
    std::set<std::string>& names = namesComing_[FoldIrcName(param(2))];
    const std::string& list = m.Params.back();
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      // Rank signs before a name are taken off, however many there are: "@+Ann" is stored as
      // "ann".
      std::string name = list.substr(at, end - at);
      while (!name.empty() && std::string("@+%&~!").find(name[0]) != std::string::npos)
        name.erase(0, 1);
      AddMember(names, name);
      at = end + 1;
    }
  } else if (c == "366" && LinkedChannel(param(1)) != nullptr) {
    const std::string folded = FoldIrcName(param(1));
    // The new list replaces the old one instead of being merged, so nicks that have gone do not
    // linger.
    members_[folded] = namesComing_[folded];
    namesComing_.erase(folded);
    // Joined turns true here and not at our own JOIN, so the member list is complete by then.
    joined_.insert(folded);
  } else if (c == "JOIN") {
    const std::string channel = param(0);
    if (LinkedChannel(channel) == nullptr || nick.empty()) return;
    AddMember(members_[FoldIrcName(channel)], nick);
    if (fromUs) {
      if (Log) Log("Joined " + channel);
    } else if (Moved) {
      Moved(channel, nick, true);
    }
  } else if (c == "TOPIC" && m.Params.size() >= 2 && !fromUs && !nick.empty()) {
    // Topics set under our own nick were left out by the test above, so one carried from the board
    // does not come back to it.
    if (const std::string* channel = LinkedChannel(param(0)))
      if (Topic) Topic(*channel, nick, param(1));
  } else if ((c == "332" && m.Params.size() >= 3) || c == "331") {
    // These numerics tell the standing topic, not a change, so no nick is given; 331 means there
    // is none and gives an empty text.
    if (const std::string* channel = LinkedChannel(param(1)))
      if (Topic) Topic(*channel, std::string(), c == "332" ? param(2) : std::string());
  } else if (c == "482" && Log) {
    Log("Cannot set the topic of " + param(1) + ": " + param(2));
  } else if (c == "PART") {
    if (fromUs) joined_.erase(FoldIrcName(param(0)));
    Forget(param(0), nick, !fromUs);
  } else if (c == "KICK") {
    // The one who leaves is the second parameter; the prefix names who did the kicking.
    if (SameNick(param(1), nick_)) joined_.erase(FoldIrcName(param(0)));
    Forget(param(0), param(1), !SameNick(param(1), nick_));
    // Kicked ourselves: back in at once, as a board's node would stay.
    if (SameNick(param(1), nick_))
      for (const auto& channel : login_.Channels)
        if (FoldIrcName(channel.first) == FoldIrcName(param(0))) Join(channel);
  } else if (c == "QUIT") {
    // When the holder of our nick quits, it is asked for at once. ReclaimNick does nothing if we
    // already have it.
    if (SameNick(nick, login_.Nick)) ReclaimNick();
    // QUIT names no channel, so all the lists are searched and the departure is told once for each
    // channel the nick was in.
    for (auto& entry : members_) {
      if (entry.second.erase(FoldIrcName(nick)) == 0 || fromUs) continue;
      for (const auto& channel : login_.Channels)
        if (FoldIrcName(channel.first) == entry.first && Moved) Moved(channel.first, nick, false);
    }
  } else if (c == "NICK" && !param(0).empty()) {
    if (fromUs) {
      // nick_ follows the server's confirmation; ReclaimNick itself only asks.
      nick_ = param(0);
      if (!NickTaken() && Log) Log("Took back the nick " + nick_);
    } else if (SameNick(nick, login_.Nick) && !SameNick(param(0), login_.Nick)) {
      ReclaimNick();
    }
    // The old name goes before the new one is added, so a rename also works in a full list.
    for (auto& entry : members_)
      if (entry.second.erase(FoldIrcName(nick)) > 0) AddMember(entry.second, param(0));
  } else if (c == "303" && NickTaken()) {
    // The reply to ISON lists which of the asked nicks are online; if ours is not among them, it
    // is free.
    bool online = false;
    const std::string& list = param(1);
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      if (SameNick(list.substr(at, end - at), login_.Nick)) online = true;
      at = end + 1;
    }
    if (!online) ReclaimNick();
  } else if (c == "401" && !param(1).empty()) {
    if (NoSuchNick) NoSuchNick(param(1));
  } else if ((c == "PRIVMSG" || c == "NOTICE") && m.Params.size() >= 2 && !nick.empty() &&
             nick.find('.') == std::string::npos && !fromUs) {
    // The test above passes over our own lines and prefixes with a dot, which are server names, as
    // a nick cannot hold one.
    const std::string& target = param(0);
    const bool notice = c == "NOTICE";
    std::string action;
    const std::string& text = m.Params.back();
    // A CTCP request or reply is for the program, never shown; ACTION is what is said.
    if (!text.empty() && text[0] == '\x01' && !ActionText(text, action)) {
      // A CTCP body in a NOTICE is itself a reply; answering it could keep two programs talking
      // for ever.
      if (!notice && (LinkedChannel(target) != nullptr || SameNick(target, nick_)))
        AnswerCtcp(nick, text);
      return;
    }
    if (const std::string* channel = LinkedChannel(target)) {
      // An action is passed on with its CTCP marks still in place, for the receiver to recognise.
      if (Said) Said(*channel, nick, m.Params.back(), notice);
    } else if (SameNick(target, nick_) && Said) {
      Said(std::string(), nick, m.Params.back(), notice);
    }
  } else if (c == "464") {
    if (Log) Log("The server refused the password");
  } else if (c == "ERROR") {
    // Before the welcome an ERROR is the server turning the login down.
    if (Log)
      Log((registered_ ? "The server ends the connection: " : "The server refused the login: ") +
          param(0));
  } else if ((c == "471" || c == "473" || c == "474" || c == "475") && Log) {
    // A refused join brings no 366, so the channel stays out of joined_ while the others carry on.
    Log("Cannot join " + param(1) + ": " + param(2));
  }
}

}  // namespace tvx
