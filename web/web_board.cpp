#include "web/web_board.h"

#include <array>
#include <functional>
#include <utility>

#include "exchange/board_lines.h"
#include "exchange/board_pool.h"
#include "exchange/channel_history.h"
#include "exchange/channel_topics.h"
#include "exchange/exchange_type.h"
#include "exchange/incoming_sink.h"
#include "exchange/node_tables.h"
#include "gateway/channel_member.h"
#include "gateway/gateway_settings.h"
#include "platform/caller_name_key.h"
#include "platform/common_pool.h"
#include "platform/environment.h"
#include "platform/file_watch.h"
#include "platform/node_bell.h"
#include "platform/program_exit.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"
#include "records/ra_config.h"
#include "web/web_settings.h"

namespace tvx {

namespace {

// What the reader of the board's tables drains is nobody's.
struct QuietSink : IncomingSink {
  void Message(const NodeMessage&, uint16_t) override {}
  void YakText(const std::string&, uint16_t) override {}
  void NoticeLine(const std::string&, uint16_t) override {}
  void RunEnded(uint16_t) override {}
  void LocalText(const std::string&) override {}
  void LocalLine(const std::string&) override {}
  void FatalLine(const std::string&) override {}
};

constexpr char kCityAlone[] = "on the web";
const char kCannotYak[] = "This line is a web page and cannot yak: press ESC";

// The board side of the published channels, as a gateway's members have it.
GatewaySettings MembersSettings(const WebSettings& s) {
  GatewaySettings g;
  g.RaDirectory = s.RaDirectory;
  g.ChatDirectory = s.ChatDirectory;
  g.ExchangeType = s.ExchangeType;
  for (const PublishedChannel& c : s.Channels) {
    GatewayChannel channel;
    channel.NetworkChannel = NumText(c.BoardChannel);
    channel.Node = c.Node;
    channel.BoardChannel = c.BoardChannel;
    channel.Name = c.Name;
    channel.SetTopic = false;
    g.Channels.push_back(channel);
  }
  return g;
}

}  // namespace

class WebBoard::Impl {
 public:
  Impl(const WebSettings& s, Log log) : s_(s), members_(MembersSettings(s)), log_(std::move(log)) {
    reader_.RaDirectory = s.RaDirectory;
    reader_.ChatDirectory = s.ChatDirectory;
    reader_.ExchangeType = s.ExchangeType;
  }

  void Join() {
    const int historyLines = HistoryLinesFromText(ReadDoorEnvironment().History);
    const RaConfigRecord config = ReadRaConfig();
    sysopName_ = config.SysopName;
    hideSysop_ = config.HideSysop != 0;
    const DoorEnvironment environment = ReadDoorEnvironment();
    const std::string why = OpenBoardMedium(s_.ExchangeType, true, environment.Common,
                                            environment.CommonSize, s_.ChatDirectory, pool_, bell_);
    if (!why.empty()) FatalError(why);
    bellOpen_ = bell_.IsOpen();
    for (const GatewayChannel& c : members_.Channels)
      nodes_.push_back(std::make_unique<ChannelMember>(members_, c));
    for (auto& node : nodes_) Register(*node, historyLines);
    readerTables_.ReloadNodeTables();
    for (const std::string& path : {readerTables_.UserOnPath(), readerTables_.ChatRecPath(),
                                    TopicsPathIn(s_.ChatDirectory)}) {
      const int bit = watch_.Add(path);
      if (bit >= 0) boardBits_ |= 1u << bit;
    }
  }

  void Leave() {
    for (auto& node : nodes_) {
      try {
        node->Member.Leave();
      } catch (const ProgramExit& e) {
        log_('!', "Node " + node->Self.NodeText + " not cleared: " + ExitText(e));
      }
      node->Member.RunLock().Release();
    }
  }

  std::vector<BoardLine> DrainLines() {
    std::vector<BoardLine> lines;
    for (auto& node : nodes_) {
      BoardMember& m = node->Member;
      if (!m.Announced()) continue;
      bool more = true;
      for (int pieces = 0; more && pieces < 16; ++pieces) more = m.Exchange().DrainMailbox(false);
      // Private messages and yak are the callers' own: taken so they do not pile up,
      // never shown.
      m.Notices().DrainBoardNotices();
      for (int pieces = 0; pieces < 16 && m.Exchange().DrainYakMailbox(); ++pieces) {
      }
      for (const NodeMessage& message : node->Sink.Messages) {
        if (OwnNode(message.FromNode)) continue;
        // The caller waiting in yak reads only the yak mailbox: the answer goes there.
        uint16_t asking = 0;
        if (ReadYakRequest(message, asking)) {
          m.Exchange().SendYakText(asking, std::string("\r\n") + kCannotYak + "\r\n");
          continue;
        }
        lines.push_back(
            {node->Channel.BoardChannel, message.FromNode, message.FromName, message.Text});
      }
      node->Sink.Messages.clear();
      node->Sink.Notices.clear();
      for (const std::string& text : node->Sink.Local) log_('!', text);
      node->Sink.Local.clear();
    }
    return lines;
  }

  std::vector<BoardCaller> WhoList() {
    readerTables_.ReloadNodeTables();
    std::vector<BoardCaller> rows;
    for (int i = 1; i <= readerTables_.BoardCount(); ++i) {
      const UserOnRecord& user = readerTables_.Board(i);
      if (user.Line != i) continue;
      // As the door's /w hides the sysop where the board says so.
      if (hideSysop_ && SameCallerName(user.Name, sysopName_)) continue;
      const ChatRecord& chat = readerTables_.Chat(i);
      BoardCaller row;
      row.Line = i;
      row.Name = user.Name;
      row.City = user.City;
      row.DoNotDisturb = user.DoNotDisturb != 0;
      if (chat.ChatState == kOutOfChat) {
        row.Location = StatusName(user.Status);
      } else if (chat.ChatState == kInYak) {
        row.Location = "Yak'ing";
      } else {
        row.Location = "Channel[" + NumText(chat.Channel) + "]";
        row.Channel = chat.Channel;
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<BoardChannel> Channels() {
    readerTables_.ReloadNodeTables();
    std::array<int, kChannelCount + 1> people{};
    for (int n = 1; n <= kMaxNodes; ++n) {
      const ChatRecord& chat = readerTables_.Chat(n);
      if (chat.ChatState != kInChat || OwnNode(n)) continue;
      if (chat.Channel >= 1 && chat.Channel <= kChannelCount) ++people[chat.Channel];
    }
    const ChannelTopics topics = ReadChannelTopics(s_.ChatDirectory);
    std::vector<BoardChannel> channels;
    for (int c = 1; c <= kChannelCount; ++c) {
      if (people[static_cast<size_t>(c)] == 0) continue;
      const ChannelTopic& topic = topics[static_cast<size_t>(c - 1)];
      channels.push_back(
          {static_cast<uint16_t>(c), people[static_cast<size_t>(c)], topic.Text, topic.SetBy});
    }
    return channels;
  }

  void SayAs(uint16_t channel, const std::string& name, const std::string& text, bool kept) {
    ChannelMember* node = NodeOf(channel);
    if (node == nullptr || !node->Member.Announced()) return;
    if (kept)
      node->SayAs(name, text);
    else
      node->BroadcastAs(name, text);
  }

  void ShowGuestCount(size_t guests) {
    const std::string city =
        guests == 0 ? std::string(kCityAlone)
                    : std::to_string(guests) + (guests == 1 ? " guest" : " guests") + " on the web";
    for (auto& node : nodes_)
      if (node->Member.Announced()) node->Member.Tables().WriteOwnBoardCity(city);
  }

  bool OwnNode(int line) const {
    for (const auto& node : nodes_)
      if (node->Self.NodeNumber == line) return true;
    return false;
  }

  std::string SysopName() const { return ReadRaConfig().SysopName; }

  std::vector<int> WakeFds() const {
    std::vector<int> fds;
    if (watch_.Working()) fds.push_back(watch_.PollFd());
    if (bellOpen_) fds.push_back(bell_.PollFd());
    return fds;
  }
  bool Watched() const {
    return s_.ExchangeType == kExchangeCommonMemory ? bellOpen_ : watch_.Working();
  }
  BoardWord TakeWatch() {
    BoardWord word;
    const uint32_t bits = watch_.TakeChanged();
    word.Lines = (bits & ~boardBits_) != 0 || (bellOpen_ && bell_.TakeRings());
    word.Callers = (bits & boardBits_) != 0;
    return word;
  }

 private:
  static std::string ExitText(const ProgramExit& e) {
    if (e.Kind == ExitKind::Fatal) return e.Message;
    return "run-time error " + std::to_string(e.Code) + (e.Detail.empty() ? "" : ": " + e.Detail);
  }

  // CONFIG.RA's fields the gateway uses; blank where it cannot be read.
  RaConfigRecord ReadRaConfig() const {
    SharedFile file;
    std::string bytes;
    if (file.Open(RaConfigFile(s_.RaDirectory), FileAccess::Read, FileShare::Compat) != kDosOk ||
        !file.ReadAll(bytes) || bytes.size() < RaConfigRecord::kSize)
      return RaConfigRecord();
    return RaConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  }

  ChannelMember* NodeOf(uint16_t channel) {
    for (auto& node : nodes_)
      if (node->Channel.BoardChannel == channel) return node.get();
    return nullptr;
  }

  void Register(ChannelMember& node, int historyLines) {
    BoardMember& m = node.Member;
    node.Settings.HistoryLines = historyLines;
    m.UseBoardMedium(pool_, bell_);
    m.HoldRunLock();
    m.OpenExchange();
    auto trouble = [this](const std::string& text) { log_('!', text); };
    m.Exchange().LogDeliveryTrouble = trouble;
    m.Notices().LogDeliveryTrouble = trouble;
    m.Tables().LogBoardTrouble = trouble;
    m.RegisterInChat();
    if (node.Channel.BoardChannel != 1) m.Tables().WriteOwnChatRecord(1, node.Channel.BoardChannel);
    m.RegisterOnBoard();
    m.Tables().WriteOwnBoardCity(kCityAlone);
    node.Sink.Local.clear();
    watch_.Add(m.Exchange().MailboxPath(node.Self.NodeNumber));
    watch_.Add(m.Notices().NoticePath(node.Self.NodeNumber));
    m.AnnounceEntering();
    log_('#', "Node " + node.Self.NodeText + " is " + node.Channel.Name + " on channel " +
                  NumText(node.Channel.BoardChannel));
  }

  const WebSettings& s_;
  const GatewaySettings members_;
  Log log_;
  NodeIdentity reader_;
  QuietSink readerSink_;
  NodeTables readerTables_{reader_, readerSink_};
  std::vector<std::unique_ptr<ChannelMember>> nodes_;
  FileWatch watch_;
  CommonPool pool_;
  NodeBell bell_;
  bool bellOpen_ = false;
  std::string sysopName_;
  bool hideSysop_ = false;
  uint32_t boardBits_ = 0;  // the watch's bits of USERON.BBS, CHAT.REC and the topics
};

WebBoard::WebBoard(const WebSettings& settings, Log log)
    : impl_(std::make_unique<Impl>(settings, std::move(log))) {}
WebBoard::~WebBoard() {
  try {
    impl_->Leave();
  } catch (const ProgramExit&) {
  }
}
void WebBoard::Join() {
  impl_->Join();
}
void WebBoard::Leave() {
  impl_->Leave();
}
std::vector<BoardLine> WebBoard::DrainLines() {
  return impl_->DrainLines();
}
std::vector<BoardCaller> WebBoard::WhoList() {
  return impl_->WhoList();
}
std::vector<BoardChannel> WebBoard::Channels() {
  return impl_->Channels();
}
void WebBoard::SayAs(uint16_t channel, const std::string& name, const std::string& text) {
  impl_->SayAs(channel, name, text, true);
}
void WebBoard::Announce(uint16_t channel, const std::string& name, const std::string& text) {
  impl_->SayAs(channel, name, text, false);
}
void WebBoard::ShowGuestCount(size_t guests) {
  impl_->ShowGuestCount(guests);
}
bool WebBoard::OwnNode(int line) const {
  return impl_->OwnNode(line);
}
std::string WebBoard::SysopName() const {
  return impl_->SysopName();
}
std::vector<int> WebBoard::WakeFds() const {
  return impl_->WakeFds();
}
bool WebBoard::Watched() const {
  return impl_->Watched();
}
BoardWord WebBoard::TakeWatch() {
  return impl_->TakeWatch();
}

}  // namespace tvx
