// One connection's IRC conversation, without the socket: registration (server
// password, SASL PLAIN, a nick in use), PING, joins, who is in each channel, and
// what is said there. Lines in, lines out; the program owns the socket and the clock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/irc_line.h"

namespace tvx {

struct IrcLogin {
  std::string Nick, User, RealName, Password, SaslUser, SaslPassword;
  std::vector<std::pair<std::string, std::string>> Channels;  // name, key
  std::string Version;                                        // what a CTCP VERSION is answered
};

class IrcSession {
 public:
  explicit IrcSession(IrcLogin login);

  // Lines to send straight away, CR LF included (registration, PONG, JOIN).
  std::function<void(const std::string& line)> Send;
  // Something was said on a linked channel, or to our nick (channel empty).
  std::function<void(const std::string& channel, const std::string& nick, const std::string& text,
                     bool notice)>
      Said;
  // Someone came or went on a linked channel (not ourselves).
  std::function<void(const std::string& channel, const std::string& nick, bool joined)> Moved;
  std::function<void(const std::string& text)> Log;
  // Answers to CTCP requests, CR LF included: sent at the pace of what is said (a
  // flood of requests is not to flood the server with replies). Unset: sent at once.
  std::function<void(const std::string& line)> Answer;
  // A linked channel's topic: set on IRC by `nick`, or told on joining (nick empty); an
  // empty text is no topic.
  std::function<void(const std::string& channel, const std::string& nick, const std::string& text)>
      Topic;
  // A private message went to a nick that is not on IRC.
  std::function<void(const std::string& nick)> NoSuchNick;

  // The connection is up: registration begins.
  void Begin();
  void Take(const std::string& line);
  // After a clash the link goes by another nick: asks whether the configured one is
  // free again (called now and then), and takes it back when it is.
  void AskForNick();
  bool NickTaken() const;

  bool Registered() const { return registered_; }
  const std::string& Nick() const { return nick_; }
  // Others in the channel, as last heard (a linked channel's; at most some thousands).
  size_t CountIn(const std::string& channel) const;
  // The link is in the channel and has heard who else is (its topic came before that).
  bool Joined(const std::string& channel) const;
  // Whether this is one of the linked channels (as IRC compares names).
  const std::string* LinkedChannel(const std::string& name) const;

 private:
  void Out(const std::string& command, const std::vector<std::string>& params);
  void NextNick();
  void Join(const std::pair<std::string, std::string>& channel);
  void Forget(const std::string& channel, const std::string& nick, bool tell);
  void AnswerCtcp(const std::string& nick, const std::string& request);
  void ReclaimNick();
  IrcLogin login_;
  std::string nick_;
  int nickTries_ = 0;
  bool registered_ = false;
  bool saslUnderWay_ = false;
  std::map<std::string, std::set<std::string>> members_;  // by folded channel, folded nicks
  std::map<std::string, std::set<std::string>> namesComing_;
  std::set<std::string> joined_;  // folded
};

// Folded as IRC compares names: {}|^ are the lower case of []\~.
std::string FoldIrcName(const std::string& name);
// Base64, for SASL's AUTHENTICATE.
std::string Base64(const std::string& bytes);

}  // namespace tvx
