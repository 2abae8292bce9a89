#include "link/irc_link.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "exchange/board_lines.h"
#include "exchange/board_pool.h"
#include "exchange/channel_topics.h"
#include "link/board_node.h"
#include "link/irc_session.h"
#include "link/irc_text.h"
#include "link/link_log.h"
#include "link/link_settings.h"
#include "link/send_pacing.h"
#include "platform/common_pool.h"
#include "platform/environment.h"
#include "platform/file_watch.h"
#include "platform/monotonic_clock.h"
#include "platform/net_stream.h"
#include "platform/node_bell.h"
#include "platform/node_lock.h"
#include "platform/program_exit.h"
#include "platform/program_version.h"
#include "platform/signals.h"
#include "platform/text_utils.h"
#include "platform/wait_input.h"
#include "records/node_message.h"

namespace tvx {
namespace {

// The texts the link says on the board's channel about itself.
const char kLinkDown[] = "IRC link is down: lines wait for it";
const char kLinkBack[] = "IRC link is back";
const char kCannotYak[] = "This line is a link to IRC and cannot yak: press ESC";
const char kNotSent[] = "Lines came too fast for IRC: some of yours were not sent";
const char kPrivateUsage[] =
    "To reach a caller: /msg <this nick> <line> <text>, the line as /w shows it";

constexpr int64_t kCityEveryMs = 5000;
// Word of a change hastens a look; without it (no inotify) the mailbox is polled
// as often as a door polls its own.
constexpr int64_t kPollWatchedMs = 2000;
constexpr int64_t kPollBlindMs = 440;
constexpr int64_t kIdlePingMs = 120000;
constexpr int64_t kDeadServerMs = 240000;
constexpr int64_t kRegisterLimitMs = 60000;
// After a reconnect the server may not yet be linked back to the rest of the network:
// lines sent then would be lost in the split. The queue waits until somebody else is in
// a linked channel again, or this long.
constexpr int64_t kRejoinHoldMs = 30000;
// What waits for the server to take it: registration, PONGs and a few paced lines are far
// less. A server that sends and never reads is dropped, not given our memory.
constexpr size_t kUnsentMax = 65536;
// Lines dropped in a flood are logged as one count when the queue has caught up, or
// this often while it never does.
constexpr int64_t kDropLogEveryMs = 60000;
// Going by another nick after a clash, the link asks this often whether its own is free.
constexpr int64_t kNickAskEveryMs = 60000;
// Private messages to IRC whose nick may yet come back unknown: the server's answer
// comes within seconds, so a few dozen cover every caller.
constexpr size_t kPrivateSentMax = 64;

}  // namespace

class IrcLink::Impl {
 public:
  Impl(const LinkSettings& settings, LinkLog& log)
      : s_(settings),
        log_(log),
        bucket_(settings.SendBurst, settings.SendRate),
        queue_(settings.QueueLines),
        irc_(Login(settings)) {
    irc_.Send = [this](const std::string& line) { out_ += line; };
    irc_.Log = [this](const std::string& text) { log_.Write('#', text); };
    irc_.Said = [this](const std::string& channel, const std::string& nick, const std::string& text,
                       bool notice) { FromIrc(channel, nick, text, notice); };
    irc_.Moved = [this](const std::string& channel, const std::string& nick, bool joined) {
      Moved(channel, nick, joined);
    };
    irc_.Answer = [this](const std::string& line) { Queue(line); };
    irc_.NoSuchNick = [this](const std::string& nick) { NoSuchNick(nick); };
    irc_.Topic = [this](const std::string& channel, const std::string& nick,
                        const std::string& text) { TopicFromIrc(channel, nick, text); };
  }

  void Start() {
    // Kept as the doors keep them: TOLVEX_HISTORY 0 keeps none.
    historyLines_ = HistoryLinesFromText(ReadDoorEnvironment().History);
    OpenCommonMemory();
    for (const LinkedChannel& c : s_.Channels) nodes_.push_back(std::make_unique<BoardNode>(s_, c));
    for (auto& node : nodes_) Register(*node);
    log_.Write('#', "Link on the board: " + std::to_string(nodes_.size()) + " channel(s)");
  }

  void Stop() {
    LogDropped();
    for (auto& node : nodes_) {
      try {
        node->Member.Leave();
      } catch (const ProgramExit& e) {
        log_.Write('!', "Node " + node->Self.NodeText + " not cleared: " + ExitText(e));
      }
      node->Member.RunLock().Release();
    }
    if (net_.Ready()) {
      out_ += FormatIrcLine("QUIT", {"board link stopping"});
      std::string in;
      net_.Service(in, out_);
    }
    net_.Close();
    log_.Write('#', "Link stopped");
  }

  // Until SIGTERM or SIGINT.
  void Run() {
    reconnectAtMs_ = MonotonicMs();
    for (;;) {
      const SignalFlags sig = PendingSignals();
      if (sig.Terminated || sig.Interrupted) return;
      const int64_t now = MonotonicMs();
      if (!net_.Open() && now >= reconnectAtMs_) Connect(now);
      if (net_.Open() && !irc_.Registered() && now - connectedAtMs_ > kRegisterLimitMs)
        Lost(net_.Resolving() ? "no answer from the name lookup" : "no welcome from the server");
      if (net_.Open() && irc_.Registered()) KeepAlive(now);
      if (net_.Open() && irc_.NickTaken() && now >= nickAskAtMs_) {
        irc_.AskForNick();
        nickAskAtMs_ = now + kNickAskEveryMs;
      }
      DrainBoard(now);
      SendQueued(now);
      RefreshCities(now);
      Wait(NextWakeMs(now));
      ServiceNet();
    }
  }

 private:
  static IrcLogin Login(const LinkSettings& s) {
    IrcLogin login;
    login.Nick = s.Nick;
    login.User = s.User;
    login.RealName = s.RealName;
    login.Password = s.Password;
    login.SaslUser = s.SaslUser;
    login.SaslPassword = s.SaslPassword;
    login.Version = "tvxlink " + PackageVersion();
    for (const LinkedChannel& c : s.Channels)
      login.Channels.push_back({c.IrcChannel, c.ChannelKey});
    return login;
  }

  static std::string ExitText(const ProgramExit& e) {
    if (e.Kind == ExitKind::Fatal) return e.Message;
    return "run-time error " + std::to_string(e.Code) + (e.Detail.empty() ? "" : ": " + e.Detail);
  }

  void OpenCommonMemory() {
    // As the doors have them.
    const DoorEnvironment environment = ReadDoorEnvironment();
    const std::string why = OpenBoardMedium(s_.ExchangeType, true, environment.Common,
                                            environment.CommonSize, s_.ChatDirectory, pool_, bell_);
    if (!why.empty()) FatalError(why);
    bellOpen_ = bell_.IsOpen();
  }

  void Register(BoardNode& node) {
    BoardMember& m = node.Member;
    node.Settings.HistoryLines = historyLines_;
    m.UseBoardMedium(pool_, bell_);
    m.HoldRunLock();
    m.OpenExchange();
    mailboxesWatched_ = m.Exchange().KeptInFiles();
    m.Exchange().LogDeliveryTrouble = [this](const std::string& text) { log_.Write('!', text); };
    m.Notices().LogDeliveryTrouble = m.Exchange().LogDeliveryTrouble;
    m.Tables().LogBoardTrouble = m.Exchange().LogDeliveryTrouble;
    m.RegisterInChat();
    if (node.Channel.BoardChannel != 1) m.Tables().WriteOwnChatRecord(1, node.Channel.BoardChannel);
    m.RegisterOnBoard();
    node.Sink.Local.clear();
    node.MailboxBit = watch_.Add(m.Exchange().MailboxPath(node.Self.NodeNumber));
    node.NoticeBit = watch_.Add(m.Notices().NoticePath(node.Self.NodeNumber));
    m.AnnounceEntering();
    log_.Write('#', "Node " + node.Self.NodeText + " is " + node.Channel.Name + " on channel " +
                        NumText(node.Channel.BoardChannel) + ", linked to " +
                        node.Channel.IrcChannel);
  }

  bool OwnNode(uint16_t number) const {
    for (const auto& node : nodes_)
      if (node->Self.NodeNumber == number) return true;
    return false;
  }

  // A board line for IRC, queued for the pace the server takes; `from` the caller's line
  // and `via` the node it came through, to be told when it is dropped.
  void Queue(const std::string& line, uint16_t from = 0, BoardNode* via = nullptr) {
    if (from != 0 && via != nullptr) cameVia_[from] = via;
    if (!queue_.Push(line, from)) dropsUntold_ = true;
  }

  void DrainBoard(int64_t now) {
    const bool watched = watch_.Working();
    if (!changed_ && now < nextPollMs_) return;
    changed_ = false;
    nextPollMs_ = now + (watched && mailboxesWatched_ ? kPollWatchedMs : kPollBlindMs);
    for (auto& node : nodes_) {
      bool more = true;
      for (int pieces = 0; more && pieces < 16; ++pieces)
        more = node->Member.Exchange().DrainMailbox(false);
      if (more) changed_ = true;  // a storm: the rest next turn, after the socket's turn
      node->Member.Notices().DrainBoardNotices();
      // What a caller types in yak with the link's line is nobody's: it is let go.
      for (int pieces = 0; pieces < 16 && node->Member.Exchange().DrainYakMailbox(); ++pieces) {
      }
      TopicFromBoard(*node);
      for (const NodeMessage& m : node->Sink.Messages) FromBoard(*node, m);
      node->Sink.Messages.clear();
      for (const std::string& line : node->Sink.Notices) PrivateFromBoard(*node, line);
      node->Sink.Notices.clear();
      for (const std::string& text : node->Sink.Local) log_.Write('!', text);
      node->Sink.Local.clear();
    }
  }

  void FromBoard(BoardNode& node, const NodeMessage& m) {
    // Another node of this link is IRC already: carrying its lines back would loop.
    if (OwnNode(m.FromNode)) return;
    // A page for yak: the link has no keys to yak with, and the caller waiting in yak
    // reads only the yak mailbox, so the answer goes there.
    uint16_t asking = 0;
    if (ReadYakRequest(m, asking)) {
      node.Member.Exchange().SendYakText(asking, std::string("\r\n") + kCannotYak + "\r\n");
      log_.Write('#', "Yak asked by line " + NumText(asking) + ": told the link cannot yak");
      return;
    }
    const std::string text = IrcTextFromBoard(m);
    const std::string& channel = node.Channel.IrcChannel;
    if (IsAnnouncement(m.Text) && s_.BoardNotices == NoticeForm::Action)
      Queue(FormatIrcLine("PRIVMSG", {channel, AsAction(text)}), m.FromNode, &node);
    else if (IsAnnouncement(m.Text) && s_.BoardNotices == NoticeForm::Notice)
      Queue(FormatIrcLine("NOTICE", {channel, text}), m.FromNode, &node);
    else
      Queue(FormatIrcLine("PRIVMSG", {channel, text}), m.FromNode, &node);
  }

  // A topic set on the board goes to IRC once the link is in the channel (where it may set
  // it); until then it waits, so IRC's own topic told on joining comes first.
  void TopicFromBoard(BoardNode& node) {
    const std::string& channel = node.Channel.IrcChannel;
    if (!node.Channel.SetTopic || !irc_.Registered() || !irc_.Joined(channel)) return;
    const ChannelTopic topic = ReadChannelTopic(s_.ChatDirectory, node.Channel.BoardChannel);
    if (topic.Text == node.Topic) return;
    node.Topic = topic.Text;
    Queue(FormatIrcLine("TOPIC", {channel, Cp437ToUtf8Text(topic.Text)}));
    log_.Write('#', "Topic of " + channel + " set from board channel " +
                        NumText(node.Channel.BoardChannel));
  }

  // IRC's topic, set there or told on joining, becomes the board channel's.
  void TopicFromIrc(const std::string& channel, const std::string& nick, const std::string& text) {
    BoardNode* node = NodeOf(channel);
    if (node == nullptr) return;
    ChannelTopic topic;
    topic.Text = CutText(BoardTextFromIrc(StripIrcFormatting(text)), ChannelTopic::kTextMax);
    if (topic.Text == node->Topic) return;
    node->Topic = topic.Text;
    const std::string name = CutText(BoardTextFromIrc(nick), kBoardNameMax);
    if (!topic.Text.empty()) topic.SetBy = CutText(name.empty() ? node->Channel.Name : name, 35);
    const std::string why = WriteChannelTopic(s_.ChatDirectory, node->Channel.BoardChannel, topic);
    if (!why.empty()) {
      log_.Write('!', "Topic of board channel " + NumText(node->Channel.BoardChannel) +
                          " not set: " + why);
      return;
    }
    log_.Write('#', "Topic of board channel " + NumText(node->Channel.BoardChannel) + " set from " +
                        channel);
    if (!name.empty() && !topic.Text.empty()) node->BroadcastAs(name, TopicLine(topic.Text));
  }

  // A caller's /s to the link's line: "nick text" goes to that IRC user.
  void PrivateFromBoard(BoardNode& node, const std::string& line) {
    PrivateNotice notice;
    if (!ReadPrivateNotice(line, notice)) return;
    const uint16_t from = notice.Node;
    const std::string& name = notice.Name;
    // The door adds how to get back to it for a caller it thinks is outside: IRC has no
    // use for that, only for what was typed.
    const std::string text = WithoutNoticeEnding(notice.Text);
    const size_t blank = text.find(' ');
    const std::string nick = text.substr(0, blank);
    const std::string said = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    if (nick.empty() || said.empty() || nick.find_first_of(",#&:*!@") != std::string::npos) {
      node.Member.Notices().AppendBoardNotice(
          from, "To reach an IRC user: /s," + NumText(node.Self.NodeNumber) + " <nick> <text>");
      return;
    }
    Queue(FormatIrcLine("PRIVMSG", {nick, IrcTextFromBoard(name, said)}), from, &node);
    if (privateSent_.size() >= kPrivateSentMax) privateSent_.clear();
    privateSent_[FoldIrcName(nick)] = {from, &node};
    log_.Write('#', "Private message from line " + NumText(from) + " to " + nick);
  }

  // The server knows no such nick: the caller who wrote to it is told.
  void NoSuchNick(const std::string& nick) {
    auto sent = privateSent_.find(FoldIrcName(nick));
    if (sent == privateSent_.end()) return;
    const std::string shown = CutText(BoardTextFromIrc(nick), kBoardNameMax);
    sent->second.second->Member.Notices().AppendBoardNotice(sent->second.first,
                                                            "No one is on IRC as " + shown);
    log_.Write('#', "Private message from line " + NumText(sent->second.first) + " to " + shown +
                        ": not on IRC");
    privateSent_.erase(sent);
  }

  BoardNode* NodeOf(const std::string& channel) {
    for (auto& node : nodes_)
      if (FoldIrcName(node->Channel.IrcChannel) == FoldIrcName(channel)) return node.get();
    return nullptr;
  }

  void FromIrc(const std::string& channel, const std::string& nick, const std::string& text,
               bool notice) {
    if (channel.empty()) {
      if (!notice) PrivateFromIrc(nick, text);
      return;
    }
    BoardNode* node = NodeOf(channel);
    if (node == nullptr) return;
    for (const BoardLine& line : BoardLinesFromIrc(nick, text)) node->SayAs(line.Name, line.Text);
  }

  // "12 text" to the link's nick: to the caller on line 12.
  void PrivateFromIrc(const std::string& nick, const std::string& text) {
    if (nodes_.empty()) return;
    BoardNode& node = *nodes_.front();
    const std::string clean = BoardTextFromIrc(text);
    size_t digits = 0;
    while (digits < clean.size() && digits < 3 && clean[digits] >= '0' && clean[digits] <= '9')
      ++digits;
    const int line = digits > 0 && digits <= 2 ? std::atoi(clean.substr(0, digits).c_str()) : 0;
    const std::string said =
        digits < clean.size() && clean[digits] == ' ' ? clean.substr(digits + 1) : "";
    if (line < 1 || line > kMaxNodes || said.empty()) {
      Queue(FormatIrcLine("NOTICE", {nick, kPrivateUsage}));
      return;
    }
    node.Member.Tables().ReloadNodeTables();
    const UserOnRecord& target = node.Member.Tables().Board(line);
    if (target.Line != line || target.Name.empty() || OwnNode(static_cast<uint16_t>(line))) {
      Queue(FormatIrcLine("NOTICE", {nick, "No one on that line"}));
      return;
    }
    const std::string who = BoardTextFromIrc(nick);
    for (const std::string& piece :
         WrapText("<" + who + "> " + said, LineTextWidth(node.Self.CallerName)))
      node.Member.Notices().AppendBoardNotice(static_cast<uint16_t>(line), piece);
    log_.Write('#',
               "Private message from " + who + " to line " + NumText(static_cast<uint16_t>(line)));
  }

  void Moved(const std::string& channel, const std::string& nick, bool joined) {
    BoardNode* node = NodeOf(channel);
    if (node == nullptr) return;
    node->CityDue = true;
    if (s_.ShowIrcJoins)
      node->BroadcastAs(BoardTextFromIrc(nick), joined ? kEnteringLine : kLeavingLine);
  }

  void RefreshCities(int64_t now) {
    for (auto& node : nodes_) {
      if (!node->CityDue || now < node->CityAtMs) continue;
      const std::string city =
          irc_.Registered()
              ? NumText(static_cast<uint16_t>(irc_.CountIn(node->Channel.IrcChannel))) +
                    " on IRC " + node->Channel.IrcChannel
              : "IRC link down";
      node->CityDue = false;
      if (city == node->City) continue;
      node->City = city;
      node->CityAtMs = now + kCityEveryMs;
      node->Member.Tables().WriteOwnBoardCity(city);
    }
  }

  void SayOnBoard(const std::string& text) {
    for (auto& node : nodes_) node->BroadcastAs(node->Channel.Name, text);
  }

  void Connect(int64_t now) {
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
    begun_ = false;
  }

  // `overran`: the server would not take what we sent; the pause before the next try
  // grows as after a failed connection, welcome or not.
  void Lost(const std::string& why, bool overran = false) {
    const bool wasUp = irc_.Registered();
    overran_ = overran;
    net_.Close();
    irc_.Begin();  // forget the old connection's state
    out_.clear();
    in_.clear();
    log_.Write('!', (wasUp ? "Disconnected from IRC: " : "Cannot reach IRC: ") + why);
    if (!downTold_) {
      downTold_ = true;
      SayOnBoard(kLinkDown);
      for (auto& node : nodes_) node->CityDue = true;
    }
    if (wasUp && !overran) failures_ = 0;
    reconnectAtMs_ = MonotonicMs() + ReconnectDelayMs(failures_);
    ++failures_;
    ++serverIndex_;
  }

  void KeepAlive(int64_t now) {
    if (now - lastHeardMs_ > kDeadServerMs) {
      Lost("the server stopped answering");
      return;
    }
    if (now - lastHeardMs_ > kIdlePingMs && !pingSent_) {
      out_ += FormatIrcLine("PING", {"tvxlink"});
      pingSent_ = true;
    }
  }

  void SendQueued(int64_t now) {
    if (dropsUntold_) {
      dropsUntold_ = false;
      if (droppedLines_ == 0) firstDropMs_ = now;
      droppedLines_ += queue_.TakeDropped();
      // Each caller hears of it once a flood, not once a line.
      for (uint16_t from : queue_.TakeDroppedFrom()) {
        auto via = cameVia_.find(from);
        if (!toldDropped_.insert(from).second || via == cameVia_.end()) continue;
        via->second->Member.Notices().AppendBoardNotice(from, kNotSent);
      }
    }
    if (net_.Ready() && irc_.Registered() && !Holding(now)) {
      // Nothing more while the socket has not taken the last lines.
      while (!queue_.Empty() && out_.size() < 2 * kIrcLineMax && bucket_.Take(now)) {
        out_ += queue_.Front();
        queue_.Pop();
      }
    }
    if (queue_.Empty()) toldDropped_.clear();
    if (droppedLines_ > 0 && (queue_.Empty() || now - firstDropMs_ >= kDropLogEveryMs))
      LogDropped();
  }

  void LogDropped() {
    if (droppedLines_ == 0) return;
    log_.Write('!', std::to_string(droppedLines_) + " line(s) for IRC dropped: more than " +
                        std::to_string(s_.QueueLines) + " waiting");
    droppedLines_ = 0;
  }

  bool Holding(int64_t now) const {
    if (now >= holdUntilMs_) return false;
    for (const auto& node : nodes_)
      if (irc_.CountIn(node->Channel.IrcChannel) > 0) return false;
    return true;
  }

  int64_t NextWakeMs(int64_t now) {
    // What was read and not yet taken, or left to read by the bound, comes next turn.
    if (!in_.empty() || net_.MoreToRead()) return 0;
    int64_t next = changed_ ? now : nextPollMs_;
    if (!net_.Open()) next = std::min(next, reconnectAtMs_);
    if (net_.Open() && !irc_.Registered())
      next = std::min(next, connectedAtMs_ + kRegisterLimitMs + 1);
    if (droppedLines_ > 0) next = std::min(next, firstDropMs_ + kDropLogEveryMs);
    if (net_.Ready() && irc_.Registered() && !queue_.Empty() && out_.size() < 2 * kIrcLineMax)
      next = std::min(
          next, Holding(now) ? holdUntilMs_ : now + std::max<int64_t>(1, bucket_.WaitMs(now)));
    for (auto& node : nodes_)
      if (node->CityDue) next = std::min(next, std::max(now, node->CityAtMs));
    if (net_.Open() && irc_.Registered())
      next = std::min(next, lastHeardMs_ + (pingSent_ ? kDeadServerMs : kIdlePingMs) + 1);
    if (net_.Open() && irc_.NickTaken()) next = std::min(next, nickAskAtMs_);
    return std::max<int64_t>(0, next - now);
  }

  void Wait(int64_t timeoutMs) {
    const std::vector<int> fds = {SignalWakeFd(), watch_.PollFd(), bellOpen_ ? bell_.PollFd() : -1,
                                  net_.Fd()};
    const bool netWrites = net_.WantsWrite() || (!out_.empty() && net_.Ready());
    const int timeout = static_cast<int>(std::min<int64_t>(timeoutMs, 60000));
    const uint32_t ready = WaitForInputOrOutput(fds, netWrites ? 1u << 3 : 0, timeout);
    if ((ready & (1u << 1)) != 0) {
      const uint32_t bits = watch_.TakeChanged();
      if (bits != 0) changed_ = true;
    }
    if ((ready & (1u << 2)) != 0 && bell_.TakeRings()) changed_ = true;
  }

  void ServiceNet() {
    if (!net_.Open()) return;
    if (!net_.Service(in_, out_)) {
      Lost(net_.FailureText());
      return;
    }
    if (!net_.Ready()) return;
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

  void Welcomed() {
    if (!overran_) failures_ = 0;
    log_.Write('#', "Connected to IRC as " + irc_.Nick());
    nickAskAtMs_ = MonotonicMs() + kNickAskEveryMs;
    if (downTold_) {
      downTold_ = false;
      SayOnBoard(kLinkBack);
      holdUntilMs_ = MonotonicMs() + kRejoinHoldMs;
    }
    for (auto& node : nodes_) node->CityDue = true;
  }

  const LinkSettings& s_;
  LinkLog& log_;
  TokenBucket bucket_;
  int64_t holdUntilMs_ = 0;  // the queue waits for the network after a reconnect
  SendQueue queue_;
  IrcSession irc_;
  NetStream net_;
  IrcLineReader reader_;
  std::string in_, out_;
  std::vector<std::unique_ptr<BoardNode>> nodes_;
  FileWatch watch_;
  CommonPool pool_;
  NodeBell bell_;
  bool bellOpen_ = false;
  bool mailboxesWatched_ = false;  // the watch sees the nodes' traffic come
  int historyLines_ = kHistoryLinesDefault;
  bool changed_ = true;
  bool begun_ = false;
  bool downTold_ = false;
  bool dropsUntold_ = false;
  size_t droppedLines_ = 0;  // not yet logged
  int64_t firstDropMs_ = 0;
  std::set<uint16_t> toldDropped_;  // callers told of this flood's drops
  std::map<uint16_t, BoardNode*> cameVia_;
  // Folded nick: the caller's line and node of the last private message to it.
  std::map<std::string, std::pair<uint16_t, BoardNode*>> privateSent_;
  int64_t nickAskAtMs_ = 0;
  bool pingSent_ = false;
  bool overran_ = false;  // the last connection was dropped for not taking what we sent
  int failures_ = 0;
  size_t serverIndex_ = 0;
  int64_t nextPollMs_ = 0, reconnectAtMs_ = 0, connectedAtMs_ = 0, lastHeardMs_ = 0;
};

IrcLink::IrcLink(const LinkSettings& settings, LinkLog& log)
    : impl_(std::make_unique<Impl>(settings, log)) {}
IrcLink::~IrcLink() = default;
void IrcLink::Start() {
  impl_->Start();
}
void IrcLink::Run() {
  impl_->Run();
}
void IrcLink::Stop() {
  impl_->Stop();
}

}  // namespace tvx
