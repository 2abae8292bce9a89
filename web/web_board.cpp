/*
 * Runs the board's side of the page: a Gateway with a node for each published channel, talking to
 * a WebNetwork instead of a distant network. Board lines come through that network's callback to
 * ToPage, gather in lines_ and leave by DrainLines; page lines go the other way through SayAs.
 * WhoList and Channels reload the node tables at each call. Join starts the gateway and the file
 * watch, Leave stops the gateway, and WakeFds with TakeWatch let an event loop sleep until the
 * board changes.
 */
#include "web/web_board.h"

#include <array>
#include <functional>
#include <utility>

#include "exchange/channel_topics.h"
#include "exchange/incoming_sink.h"
#include "exchange/node_tables.h"
#include "gateway/channel_member.h"
#include "gateway/gateway.h"
#include "gateway/gateway_settings.h"
#include "platform/caller_name_key.h"
#include "platform/file_watch.h"
#include "platform/monotonic_clock.h"
#include "platform/program_exit.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"
#include "records/ra_config.h"
#include "web/web_network.h"
#include "web/web_settings.h"

namespace tvx {

namespace {

// The published channels as a gateway carries them; the page takes every line at once.
GatewaySettings PageGatewaySettings(const WebSettings& s) {
  GatewaySettings g;
  g.RaDirectory = s.RaDirectory;
  g.ChatDirectory = s.ChatDirectory;
  g.ExchangeType = s.ExchangeType;
  g.BoardNotices = NoticeForm::Message;
  // High enough that pacing does not hold lines back in practice.
  g.SendBurst = 1e9;
  g.SendRate = 1e9;
  g.QueueLines = 10000;
  for (const PublishedChannel& c : s.Channels) {
    GatewayChannel channel;
    // The page channel's name is made from the board channel's number; ToPage turns it back with
    // BoardChannelOf, so both must keep to WebNetwork's form.
    channel.NetworkChannel = WebNetwork::PageChannel(c.BoardChannel);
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
  // The network's callback holds this object's address, so an Impl must stay where it was built.
  Impl(const WebSettings& s, Log log)
      : s_(s),
        gatewaySettings_(PageGatewaySettings(s)),
        log_(std::move(log)),
        network_([this](const GatewayLine& line) { ToPage(line); }),
        gateway_(gatewaySettings_, network_, log_) {
    reader_.RaDirectory = s.RaDirectory;
    reader_.ChatDirectory = s.ChatDirectory;
    reader_.ExchangeType = s.ExchangeType;
  }

  void Join() {
    const RaConfigRecord config = ReadRaConfig();
    sysopName_ = config.SysopName;
    hideSysop_ = config.HideSysop != 0;
    // Set before Start, so that a Start that throws halfway is still undone by Leave.
    started_ = true;
    gateway_.Start();
    network_.Begin(MonotonicMs());
    NodeTables& tables = Tables();
    tables.ReloadNodeTables();
    for (const std::string& path :
         {tables.UserOnPath(), tables.ChatRecPath(), TopicsPathIn(s_.ChatDirectory)})
      watch_.Add(path);
  }

  void Leave() {
    if (!started_) return;
    // Cleared before Stop, so a second Leave, such as the destructor's after an explicit one, does
    // nothing, even when the first Stop threw.
    started_ = false;
    gateway_.Stop();
  }

  // Gives the gateway its turn first, since that is when it can pass on new board lines. The swap
  // hands over what has gathered and leaves lines_ empty, so a line is returned once.
  std::vector<BoardLine> DrainLines() {
    gateway_.Turn(MonotonicMs());
    std::vector<BoardLine> lines;
    lines.swap(lines_);
    return lines;
  }

  std::vector<BoardCaller> WhoList() {
    NodeTables& tables = Tables();
    tables.ReloadNodeTables();
    std::vector<BoardCaller> rows;
    for (int i = 1; i <= tables.BoardCount(); ++i) {
      const UserOnRecord& user = tables.Board(i);
      // A record that does not carry its own line number is not a caller on that line.
      if (user.Line != i) continue;
      // As the door's /w hides the sysop where the board says so.
      if (hideSysop_ && SameCallerName(user.Name, sysopName_)) continue;
      const ChatRecord& chat = tables.Chat(i);
      BoardCaller row;
      row.Line = i;
      row.Name = user.Name;
      row.City = user.City;
      row.DoNotDisturb = user.DoNotDisturb != 0;
      // Outside chat the caller's status is the place, and in a private yak or outside chat
      // row.Channel keeps its default; only a caller in a channel gets a number.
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

  // Counts the people in each channel and lists the channels that have any. The gateway's own
  // nodes are left out, so a channel where only the page listens does not appear.
  std::vector<BoardChannel> Channels() {
    NodeTables& tables = Tables();
    tables.ReloadNodeTables();
    // Indexed by channel number, so slot 0 stays unused, while the topics start at 0: channel 1
    // has people[1] and topics[0].
    std::array<int, kChannelCount + 1> people{};
    for (int n = 1; n <= kMaxNodes; ++n) {
      const ChatRecord& chat = tables.Chat(n);
      if (chat.ChatState != kInChat || OwnNode(n)) continue;
      // The range is checked before the number is used as an index; a record with a channel
      // outside it would otherwise write beyond the array.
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

  // Kept lines go through the gateway's SaidInChannel; the others are broadcast directly by the
  // channel's member and are dropped when the channel has none.
  void SayAs(uint16_t channel, const std::string& name, const std::string& text, bool kept) {
    const std::string pageChannel = WebNetwork::PageChannel(channel);
    if (kept) {
      gateway_.SaidInChannel(pageChannel, name, text);
      return;
    }
    ChannelMember* member = gateway_.MemberOf(pageChannel);
    if (member != nullptr) member->BroadcastAs(name, text);
  }

  // The gateway's City says how many are on the page, as it says how many are on a network.
  void ShowGuestCount(size_t guests) {
    // The count is set before Moved is called, so that anything the gateway asks of the network
    // during those calls already sees the new number.
    network_.SetGuests(guests);
    for (const PublishedChannel& c : s_.Channels)
      gateway_.Moved(WebNetwork::PageChannel(c.BoardChannel), std::string(), true);
  }

  bool OwnNode(int line) const {
    for (const PublishedChannel& c : s_.Channels)
      if (c.Node == line) return true;
    return false;
  }

  // Reads CONFIG.RA afresh at each call, whereas WhoList uses the name Join stored.
  std::string SysopName() const { return ReadRaConfig().SysopName; }

  std::vector<int> WakeFds() const {
    std::vector<int> fds = gateway_.BoardWakeFds();
    if (watch_.Working()) fds.push_back(watch_.PollFd());
    return fds;
  }
  // Asks about the gateway's descriptors alone; a working watch on the caller files does not make
  // this true.
  bool Watched() const { return !gateway_.BoardWakeFds().empty(); }
  BoardWord TakeWatch() {
    BoardWord word;
    // Either word may be what woke the loop: both are taken, the gateway's drained by Turn.
    gateway_.TakeBoardWake();
    // Always set, as nothing here tells whether lines came: DrainLines finds out and may return
    // none. Callers is set only when a watched file changed.
    word.Lines = true;
    word.Callers = watch_.TakeChanged() != 0;
    return word;
  }

 private:
  void ToPage(const GatewayLine& line) {
    lines_.push_back({WebNetwork::BoardChannelOf(line.To), line.FromNode, line.Name, line.Text});
  }

  // Who is on, as the gateway's first member reads it; the reader's own when nothing is
  // published.
  NodeTables& Tables() {
    ChannelMember* member =
        s_.Channels.empty()
            ? nullptr
            : gateway_.MemberOf(WebNetwork::PageChannel(s_.Channels[0].BoardChannel));
    return member != nullptr ? member->Member.Tables() : readerTables_;
  }

  // CONFIG.RA's fields the gateway uses; blank where it cannot be read.
  RaConfigRecord ReadRaConfig() const {
    SharedFile file;
    std::string bytes;
    // A file shorter than one record counts as unreadable too, since Decode is given only a
    // pointer and could not tell where the bytes end.
    if (file.Open(RaConfigFile(s_.RaDirectory), FileAccess::Read, FileShare::Compat) != kDosOk ||
        !file.ReadAll(bytes) || bytes.size() < RaConfigRecord::kSize)
      return RaConfigRecord();
    return RaConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  }

  // A reference: the settings given to WebBoard must outlive it.
  const WebSettings& s_;
  // Members are built in this order and destroyed in reverse, so the settings, the log and the
  // network must stand before gateway_, which is built from them.
  const GatewaySettings gatewaySettings_;
  Log log_;
  WebNetwork network_;
  Gateway gateway_;
  std::vector<BoardLine> lines_;  // handed to the page by the gateway since the last drain
  NodeIdentity reader_;
  QuietSink readerSink_;  // what the reader of the board's tables drains is nobody's
  NodeTables readerTables_{reader_, readerSink_};
  FileWatch watch_;  // USERON.BBS, CHAT.REC and the topics
  bool started_ = false;
  std::string sysopName_;
  bool hideSysop_ = false;
};

WebBoard::WebBoard(const WebSettings& settings, Log log)
    : impl_(std::make_unique<Impl>(settings, std::move(log))) {}
// A ProgramExit must not get out of a destructor, which would end the program on the spot.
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
// Differs from Announce only in the last argument, which picks the route through the gateway.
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
