#include "gateway/gateway.h"

#include <algorithm>
#include <cstdlib>

#include "exchange/board_lines.h"
#include "exchange/board_pool.h"
#include "exchange/channel_history.h"
#include "exchange/channel_topics.h"
#include "gateway/board_line_text.h"
#include "platform/environment.h"
#include "platform/monotonic_clock.h"
#include "platform/program_exit.h"
#include "platform/signals.h"
#include "platform/text_utils.h"
#include "platform/wait_input.h"
#include "records/node_message.h"

namespace tvx {
namespace {

constexpr int64_t kCityEveryMs = 5000;
// Word of a change hastens a look; without it (no inotify) the mailbox is polled
// as often as a door polls its own.
constexpr int64_t kPollWatchedMs = 2000;
constexpr int64_t kPollBlindMs = 440;
// After a reconnect the network may not yet be whole again: lines sent then could be
// lost in a split. The queue waits until somebody else is in a carried channel again,
// or this long.
constexpr int64_t kRejoinHoldMs = 30000;
// Lines dropped in a flood are logged as one count when the queue has caught up, or
// this often while it never does.
constexpr int64_t kDropLogEveryMs = 60000;
// Private lines to the network whose name may yet come back unknown: the answer comes
// within seconds, so a few dozen cover every caller.
constexpr size_t kPrivateSentMax = 64;

std::string ExitText(const ProgramExit& e) {
  if (e.Kind == ExitKind::Fatal) return e.Message;
  return "run-time error " + std::to_string(e.Code) + (e.Detail.empty() ? "" : ": " + e.Detail);
}

}  // namespace

Gateway::Gateway(const GatewaySettings& settings, ChatNetwork& network, LogFunction log)
    : s_(settings),
      network_(network),
      log_(std::move(log)),
      bucket_(settings.SendBurst, settings.SendRate),
      queue_(settings.QueueLines),
      historyLines_(kHistoryLinesDefault) {
  network_.Attach(*this);
}

void Gateway::Start() {
  // Kept as the doors keep them: TOLVEX_HISTORY 0 keeps none.
  historyLines_ = HistoryLinesFromText(ReadDoorEnvironment().History);
  OpenCommonMemory();
  for (const GatewayChannel& c : s_.Channels)
    members_.push_back(std::make_unique<ChannelMember>(s_, c));
  for (auto& member : members_) Register(*member);
  log_('#', "Link on the board: " + std::to_string(members_.size()) + " channel(s)");
}

void Gateway::Stop() {
  LogDropped();
  for (auto& member : members_) {
    try {
      member->Member.Leave();
    } catch (const ProgramExit& e) {
      log_('!', "Node " + member->Self.NodeText + " not cleared: " + ExitText(e));
    }
    member->Member.RunLock().Release();
  }
  network_.Close();
  log_('#', "Link stopped");
}

void Gateway::Run() {
  network_.Begin(MonotonicMs());
  for (;;) {
    const SignalFlags sig = PendingSignals();
    if (sig.Terminated || sig.Interrupted) return;
    const int64_t now = MonotonicMs();
    Turn(now);
    Wait(NextWakeMs(now));
    network_.Service();
  }
}

void Gateway::Turn(int64_t nowMs) {
  network_.Tick(nowMs);
  DrainBoard(nowMs);
  SendQueued(nowMs);
  RefreshCities(nowMs);
}

std::vector<int> Gateway::BoardWakeFds() const {
  std::vector<int> fds;
  if (watch_.Working()) fds.push_back(watch_.PollFd());
  if (bellOpen_) fds.push_back(bell_.PollFd());
  return fds;
}

void Gateway::TakeBoardWake() {
  if (watch_.TakeChanged() != 0) changed_ = true;
  if (bellOpen_ && bell_.TakeRings()) changed_ = true;
}

void Gateway::OpenCommonMemory() {
  // As the doors have them.
  const DoorEnvironment environment = ReadDoorEnvironment();
  const std::string why = OpenBoardMedium(s_.ExchangeType, true, environment.Common,
                                          environment.CommonSize, s_.ChatDirectory, pool_, bell_);
  if (!why.empty()) FatalError(why);
  bellOpen_ = bell_.IsOpen();
}

void Gateway::Register(ChannelMember& member) {
  BoardMember& m = member.Member;
  member.Settings.HistoryLines = historyLines_;
  m.UseBoardMedium(pool_, bell_);
  m.HoldRunLock();
  m.OpenExchange();
  mailboxesWatched_ = m.Exchange().KeptInFiles();
  m.Exchange().LogDeliveryTrouble = [this](const std::string& text) { log_('!', text); };
  m.Notices().LogDeliveryTrouble = m.Exchange().LogDeliveryTrouble;
  m.Tables().LogBoardTrouble = m.Exchange().LogDeliveryTrouble;
  m.RegisterInChat();
  if (member.Channel.BoardChannel != 1)
    m.Tables().WriteOwnChatRecord(1, member.Channel.BoardChannel);
  m.RegisterOnBoard();
  member.Sink.Local.clear();
  member.MailboxBit = watch_.Add(m.Exchange().MailboxPath(member.Self.NodeNumber));
  member.NoticeBit = watch_.Add(m.Notices().NoticePath(member.Self.NodeNumber));
  m.AnnounceEntering();
  log_('#', "Node " + member.Self.NodeText + " is " + member.Channel.Name + " on channel " +
                NumText(member.Channel.BoardChannel) + ", linked to " +
                member.Channel.NetworkChannel);
}

bool Gateway::OwnNode(uint16_t number) const {
  for (const auto& member : members_)
    if (member->Self.NodeNumber == number) return true;
  return false;
}

ChannelMember* Gateway::MemberOf(const std::string& channel) {
  const std::string folded = network_.FoldName(channel);
  for (auto& member : members_)
    if (network_.FoldName(member->Channel.NetworkChannel) == folded) return member.get();
  return nullptr;
}

// `from` the caller's line and `via` the member it came through, to be told when it is
// dropped.
void Gateway::Queue(GatewayLine line, uint16_t from, ChannelMember* via) {
  if (from != 0 && via != nullptr) cameVia_[from] = via;
  if (!queue_.Push(std::move(line), from)) dropsUntold_ = true;
}

void Gateway::DrainBoard(int64_t now) {
  const bool watched = watch_.Working();
  if (!changed_ && now < nextPollMs_) return;
  changed_ = false;
  nextPollMs_ = now + (watched && mailboxesWatched_ ? kPollWatchedMs : kPollBlindMs);
  for (auto& member : members_) {
    BoardMember& m = member->Member;
    bool more = true;
    for (int pieces = 0; more && pieces < 16; ++pieces) more = m.Exchange().DrainMailbox(false);
    if (more) changed_ = true;  // a storm: the rest next turn, after the network's turn
    m.Notices().DrainBoardNotices();
    // What a caller types in yak with the gateway's line is nobody's: it is let go.
    for (int pieces = 0; pieces < 16 && m.Exchange().DrainYakMailbox(); ++pieces) {
    }
    TopicFromBoard(*member);
    for (const NodeMessage& message : member->Sink.Messages) FromBoard(*member, message);
    member->Sink.Messages.clear();
    for (const std::string& line : member->Sink.Notices) PrivateFromBoard(*member, line);
    member->Sink.Notices.clear();
    for (const std::string& text : member->Sink.Local) log_('!', text);
    member->Sink.Local.clear();
  }
}

void Gateway::FromBoard(ChannelMember& member, const NodeMessage& m) {
  // Another member of this gateway is the network already: carrying its lines back would
  // loop.
  if (OwnNode(m.FromNode)) return;
  // A page for yak: the gateway has no keys to yak with, and the caller waiting in yak
  // reads only the yak mailbox, so the answer goes there.
  uint16_t asking = 0;
  if (ReadYakRequest(m, asking)) {
    member.Member.Exchange().SendYakText(
        asking, "\r\nThis line is a link to " + Net() + " and cannot yak: press ESC\r\n");
    log_('#', "Yak asked by line " + NumText(asking) + ": told the link cannot yak");
    return;
  }
  GatewayLine line;
  line.How = GatewayLine::Form::Said;
  if (IsAnnouncement(m.Text) && s_.BoardNotices == NoticeForm::Action)
    line.How = GatewayLine::Form::Action;
  else if (IsAnnouncement(m.Text) && s_.BoardNotices == NoticeForm::Notice)
    line.How = GatewayLine::Form::Notice;
  line.To = member.Channel.NetworkChannel;
  line.FromNode = m.FromNode;
  line.Name = m.FromName;
  line.Text = m.Text;
  Queue(std::move(line), m.FromNode, &member);
}

// A topic set on the board goes to the network once the gateway is in the channel (where
// it may set it); until then it waits, so the network's own topic told on joining comes
// first.
void Gateway::TopicFromBoard(ChannelMember& member) {
  const std::string& channel = member.Channel.NetworkChannel;
  if (!member.Channel.SetTopic || !network_.Up() || !network_.InChannel(channel)) return;
  const ChannelTopic topic = ReadChannelTopic(s_.ChatDirectory, member.Channel.BoardChannel);
  if (topic.Text == member.Topic) return;
  member.Topic = topic.Text;
  GatewayLine line;
  line.How = GatewayLine::Form::Topic;
  line.To = channel;
  line.Text = topic.Text;
  Queue(std::move(line));
  log_('#',
       "Topic of " + channel + " set from board channel " + NumText(member.Channel.BoardChannel));
}

// The network's topic, set there or told on joining, becomes the board channel's.
void Gateway::TopicSet(const std::string& channel, const std::string& name,
                       const std::string& text) {
  ChannelMember* member = MemberOf(channel);
  if (member == nullptr) return;
  ChannelTopic topic;
  topic.Text = CutText(text, ChannelTopic::kTextMax);
  if (topic.Text == member->Topic) return;
  member->Topic = topic.Text;
  const std::string shown = CutText(name, kBoardNameMax);
  if (!topic.Text.empty()) topic.SetBy = CutText(shown.empty() ? member->Channel.Name : shown, 35);
  const std::string why = WriteChannelTopic(s_.ChatDirectory, member->Channel.BoardChannel, topic);
  if (!why.empty()) {
    log_('!',
         "Topic of board channel " + NumText(member->Channel.BoardChannel) + " not set: " + why);
    return;
  }
  log_('#',
       "Topic of board channel " + NumText(member->Channel.BoardChannel) + " set from " + channel);
  if (!shown.empty() && !topic.Text.empty()) member->BroadcastAs(shown, TopicLine(topic.Text));
}

// A caller's /s to the gateway's line: "name text" goes to that name on the network.
void Gateway::PrivateFromBoard(ChannelMember& member, const std::string& line) {
  PrivateNotice notice;
  if (!ReadPrivateNotice(line, notice)) return;
  const uint16_t from = notice.Node;
  // The door adds how to get back to it for a caller it thinks is outside: the network
  // has no use for that, only for what was typed.
  const std::string text = WithoutNoticeEnding(notice.Text);
  const size_t blank = text.find(' ');
  const std::string to = text.substr(0, blank);
  const std::string said = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  if (to.empty() || said.empty() || !network_.NameFits(to)) {
    member.Member.Notices().AppendBoardNotice(from,
                                              network_.ReachNetworkHelp(member.Self.NodeNumber));
    return;
  }
  GatewayLine out;
  out.How = GatewayLine::Form::Private;
  out.To = to;
  out.FromNode = from;
  out.Name = notice.Name;
  out.Text = said;
  Queue(std::move(out), from, &member);
  if (privateSent_.size() >= kPrivateSentMax) privateSent_.clear();
  privateSent_[network_.FoldName(to)] = {from, &member};
  log_('#', "Private message from line " + NumText(from) + " to " + to);
}

void Gateway::NoSuchName(const std::string& to, const std::string& shown) {
  auto sent = privateSent_.find(network_.FoldName(to));
  if (sent == privateSent_.end()) return;
  const std::string name = CutText(shown, kBoardNameMax);
  sent->second.second->Member.Notices().AppendBoardNotice(sent->second.first,
                                                          "No one is on " + Net() + " as " + name);
  log_('#', "Private message from line " + NumText(sent->second.first) + " to " + name +
                ": not on " + Net());
  privateSent_.erase(sent);
}

void Gateway::SaidInChannel(const std::string& channel, const std::string& name,
                            const std::string& text) {
  ChannelMember* member = MemberOf(channel);
  if (member != nullptr) member->SayAs(name, text);
}

// "12 text" to the gateway: to the caller on line 12.
void Gateway::SaidPrivately(const std::string& replyTo, const std::string& name,
                            const std::string& text) {
  if (members_.empty()) return;
  ChannelMember& member = *members_.front();
  size_t digits = 0;
  while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const int line = digits > 0 && digits <= 2 ? std::atoi(text.substr(0, digits).c_str()) : 0;
  const std::string said =
      digits < text.size() && text[digits] == ' ' ? text.substr(digits + 1) : "";
  GatewayLine reply;
  reply.How = GatewayLine::Form::Reply;
  reply.To = replyTo;
  if (line < 1 || line > kMaxNodes || said.empty()) {
    reply.Text = network_.ReachBoardHelp();
    Queue(std::move(reply));
    return;
  }
  member.Member.Tables().ReloadNodeTables();
  const UserOnRecord& target = member.Member.Tables().Board(line);
  if (target.Line != line || target.Name.empty() || OwnNode(static_cast<uint16_t>(line))) {
    reply.Text = "No one on that line";
    Queue(std::move(reply));
    return;
  }
  for (const std::string& piece :
       WrapText("<" + name + "> " + said, LineTextWidth(member.Self.CallerName)))
    member.Member.Notices().AppendBoardNotice(static_cast<uint16_t>(line), piece);
  log_('#', "Private message from " + name + " to line " + NumText(static_cast<uint16_t>(line)));
}

void Gateway::Moved(const std::string& channel, const std::string& name, bool joined) {
  ChannelMember* member = MemberOf(channel);
  if (member == nullptr) return;
  member->CityDue = true;
  if (s_.ShowJoins) member->BroadcastAs(name, joined ? kEnteringLine : kLeavingLine);
}

void Gateway::QueueOwn(const std::string& bytes) {
  GatewayLine line;
  line.How = GatewayLine::Form::Own;
  line.Text = bytes;
  Queue(std::move(line));
}

void Gateway::NetworkLost() {
  if (downTold_) return;
  downTold_ = true;
  SayOnBoard(Net() + " link is down: lines wait for it");
  for (auto& member : members_) member->CityDue = true;
}

void Gateway::NetworkWelcomed() {
  if (downTold_) {
    downTold_ = false;
    SayOnBoard(Net() + " link is back");
    holdUntilMs_ = MonotonicMs() + kRejoinHoldMs;
  }
  for (auto& member : members_) member->CityDue = true;
}

void Gateway::RefreshCities(int64_t now) {
  for (auto& member : members_) {
    if (!member->CityDue || now < member->CityAtMs) continue;
    const std::string& channel = member->Channel.NetworkChannel;
    const std::string city = network_.Up()
                                 ? NumText(static_cast<uint16_t>(network_.CountIn(channel))) +
                                       " on " + Net() + " " + channel
                                 : Net() + " link down";
    member->CityDue = false;
    if (city == member->City) continue;
    member->City = city;
    member->CityAtMs = now + kCityEveryMs;
    member->Member.Tables().WriteOwnBoardCity(city);
  }
}

void Gateway::SayOnBoard(const std::string& text) {
  for (auto& member : members_) member->BroadcastAs(member->Channel.Name, text);
}

void Gateway::SendQueued(int64_t now) {
  if (dropsUntold_) {
    dropsUntold_ = false;
    if (droppedLines_ == 0) firstDropMs_ = now;
    droppedLines_ += queue_.TakeDropped();
    // Each caller hears of it once a flood, not once a line.
    for (uint16_t from : queue_.TakeDroppedFrom()) {
      auto via = cameVia_.find(from);
      if (!toldDropped_.insert(from).second || via == cameVia_.end()) continue;
      via->second->Member.Notices().AppendBoardNotice(
          from, "Lines came too fast for " + Net() + ": some of yours were not sent");
    }
  }
  if (!Holding(now)) {
    // Nothing more while the network has not taken the last lines.
    while (!queue_.Empty() && network_.ReadyToSend() && bucket_.Take(now)) {
      network_.Send(queue_.Front());
      queue_.Pop();
    }
  }
  if (queue_.Empty()) toldDropped_.clear();
  if (droppedLines_ > 0 && (queue_.Empty() || now - firstDropMs_ >= kDropLogEveryMs)) LogDropped();
}

void Gateway::LogDropped() {
  if (droppedLines_ == 0) return;
  log_('!', std::to_string(droppedLines_) + " line(s) for " + Net() + " dropped: more than " +
                std::to_string(s_.QueueLines) + " waiting");
  droppedLines_ = 0;
}

bool Gateway::Holding(int64_t now) const {
  if (now >= holdUntilMs_) return false;
  for (const auto& member : members_)
    if (network_.CountIn(member->Channel.NetworkChannel) > 0) return false;
  return true;
}

int64_t Gateway::NextWakeMs(int64_t now) {
  int64_t next = std::min(changed_ ? now : nextPollMs_, network_.NextWakeMs(now));
  if (droppedLines_ > 0) next = std::min(next, firstDropMs_ + kDropLogEveryMs);
  if (!queue_.Empty() && network_.ReadyToSend())
    next = std::min(next,
                    Holding(now) ? holdUntilMs_ : now + std::max<int64_t>(1, bucket_.WaitMs(now)));
  for (const auto& member : members_)
    if (member->CityDue) next = std::min(next, std::max(now, member->CityAtMs));
  return std::max<int64_t>(0, next - now);
}

void Gateway::Wait(int64_t timeoutMs) {
  const std::vector<int> fds = {SignalWakeFd(), watch_.PollFd(), bellOpen_ ? bell_.PollFd() : -1,
                                network_.Fd()};
  const int timeout = static_cast<int>(std::min<int64_t>(timeoutMs, 60000));
  const uint32_t ready = WaitForInputOrOutput(fds, network_.WantsWrite() ? 1u << 3 : 0, timeout);
  if ((ready & (1u << 1)) != 0) {
    const uint32_t bits = watch_.TakeChanged();
    if (bits != 0) changed_ = true;
  }
  if ((ready & (1u << 2)) != 0 && bell_.TakeRings()) changed_ = true;
}

}  // namespace tvx
