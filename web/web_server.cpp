/*
 * Serves the chat page over HTTP or TLS and joins browsers to the board. Board lines are drained
 * on a timer or a wake, made into event frames, kept as recent history and pushed into the queue
 * of each open stream. A guest's post goes the other way: Connection parses it, Impl checks it,
 * the board takes the line, and the same publishing path shows it to the pages. Open must succeed
 * before Run. The handlers run on the one thread inside Run, so the shared lists, counters and
 * JSON texts need no locks, but a slow handler holds up everybody.
 */
#include "web/web_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/program_exit.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "platform/text_utils.h"
#include "records/node_message.h"
#include "web/form_fields.h"
#include "web/guest_book.h"
#include "web/page_events.h"
#include "web/stream_queue.h"
#include "web/web_board.h"
#include "web/web_log.h"
#include "web/web_page.h"
#include "web/web_settings.h"

namespace tvx {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// A request is a page, a script or a short form: anything bigger is not the page's.
constexpr size_t kHeaderMax = 8192;
// Also part of the read buffer's limit in Connection: 8192 + 4096 = 12288 bytes. Raising either
// limit raises what one connection can make the gateway hold.
constexpr size_t kBodyMax = 4096;
// Set afresh for the handshake, for each request read and for each reply, so a kept-alive
// connection that asks nothing for this long is closed too.
constexpr auto kRequestTime = std::chrono::seconds(15);
// A stream write that a browser does not take in this long: it is gone or will not read.
constexpr auto kStreamWriteTime = std::chrono::seconds(30);
// A comment down every stream now and then, so proxies keep it and dead peers show.
constexpr int64_t kKeepAliveMs = 25000;
constexpr int kStreamSendBuffer = 32 * 1024;
// Word of a change hastens a look; the poll stays, as often as a door polls its own
// mailbox where nothing watches.
constexpr int64_t kPollWatchedMs = 1000;
constexpr int64_t kPollBlindMs = 250;
// Counted for each channel: with three published channels a new page can get 150 line frames. They
// are queued in one go before any write can finish, so StreamQueueBytes must have room for the
// whole replay.
constexpr size_t kRecentLines = 50;  // a channel's lines a new page is shown
constexpr int64_t kGuestIdleMs = 30 * 60 * 1000;
// Refusals and drops are logged as a count, at most this often.
constexpr int64_t kTroubleLogEveryMs = 60000;

// Wall-clock time for the stamp on a line, which the page's script hands to Date. Intervals are
// measured with MonotonicMs instead.
int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whatever is not the plain tcp_stream counts as TLS and gets a handshake before its first read.
template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

// One connection's side that the gateway pushes stream frames into.
class StreamTarget {
 public:
  virtual ~StreamTarget() = default;
  // Called while PublishFrame walks streams_, so an implementation must not add or remove streams.
  // One that cannot go on reports it by Gone, and Prune takes it out afterwards.
  virtual void Push(const std::string& frame) = 0;
  virtual bool Gone() const = 0;
};

}  // namespace

// The state the connections share, and the loop that drives it. Settings, board and log are held
// by reference and must outlive this object.
class WebServer::Impl {
 public:
  Impl(const WebSettings& s, WebBoard& board, WebLog& log)
      : s_(s),
        board_(board),
        log_(log),
        acceptor_(io_),
        tls_(net::ssl::context::tls_server),
        tick_(io_),
        signalFd_(io_),
        guests_(s.GuestLimit, s.GuestBurst, s.GuestRate, kGuestIdleMs) {}

  ~Impl() {
    // The descriptors are the platform's: theirs to close.
    if (signalFd_.is_open()) signalFd_.release();
    for (auto& fd : wakeFds_)
      if (fd->is_open()) fd->release();
  }

  // Returns an empty string on success, else the reason in words. Each socket step runs only while
  // ec is clear, so the first failure is the one reported.
  std::string Open() {
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(s_.ListenHost, ec);
    if (ec) return "listen: " + s_.ListenHost + " is not an address (" + ec.message() + ")";
    const tcp::endpoint at(address, s_.ListenPort);
    acceptor_.open(at.protocol(), ec);
    // Lets a restarted gateway bind its port while connections of the previous run still linger in
    // the system.
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
      return "listen: cannot listen on " + s_.ListenHost + ":" + std::to_string(s_.ListenPort) +
             " (" + ec.message() + ")";
    if (s_.TlsOn()) {
      // What stays allowed is TLS 1.2 and newer.
      tls_.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                       net::ssl::context::no_tlsv1_1);
      tls_.use_certificate_chain_file(s_.TlsCertificate, ec);
      if (ec) return "tls_certificate: " + s_.TlsCertificate + ": " + ec.message();
      // The certificate is loaded first: OpenSSL then refuses a key that does not belong to it, so
      // a mismatched pair is reported here and not at the first handshake.
      tls_.use_private_key_file(s_.TlsKey, net::ssl::context::pem, ec);
      if (ec) return "tls_key: " + s_.TlsKey + ": " + ec.message();
    }
    return std::string();
  }

  // The JSON texts are filled before Accept, as Subscribe sends them as they stand to a new page.
  // Blocks until a signal or a board failure stops the loop.
  void Run() {
    guestsOpen_ = GuestsOpenNow();
    setupJson_ = SetupJson(s_, guestsOpen_);
    RefreshBoard(true);
    Accept();
    WaitSignal();
    for (int fd : board_.WakeFds()) {
      // Each descriptor has its own heap object because WaitWake's handler keeps a reference to
      // it, which must survive the vector growing.
      wakeFds_.push_back(std::make_unique<net::posix::stream_descriptor>(io_, fd));
      WaitWake(*wakeFds_.back());
    }
    Tick();
    log_.Write('#', "Listening on " + s_.ListenHost + ":" + std::to_string(s_.ListenPort) +
                        (s_.TlsOn() ? " (TLS)" : ""));
    io_.run();
    // Writes out the counts that the once-a-minute limit was still holding back.
    LogTrouble(true);
  }

  // --- what the connections ask of the gateway ---

  size_t Connections() const { return connections_; }
  void Opened() { ++connections_; }
  void Closed() { --connections_; }

  // Setup has to go first, since the page empties its lines on it; the recent lines follow, oldest
  // first within a channel. No handler can run between the replay and the entry in streams_, so a
  // line is neither missed nor sent twice.
  void Subscribe(const std::shared_ptr<StreamTarget>& target) {
    target->Push(EventFrame("setup", setupJson_));
    target->Push(EventFrame("who", whoJson_));
    target->Push(EventFrame("channels", channelsJson_));
    for (const auto& channel : recent_)
      for (const std::string& frame : channel.second) target->Push(frame);
    streams_.push_back(target);
  }

  void StreamDropped() { ++dropped_.Count; }

  // The reply to a POST: status and a JSON body.
  std::pair<http::status, std::string> Post(const std::string& path, const std::string& body) {
    const std::map<std::string, std::string> fields = ParseFormFields(body);
    // A field that was not sent reads as an empty string, the same as one sent empty.
    auto field = [&fields](const char* name) {
      auto at = fields.find(name);
      return at == fields.end() ? std::string() : at->second;
    };
    if (path == "/guest") return GuestJoins(field("name"));
    if (path == "/say") return GuestSays(field("token"), field("channel"), field("text"));
    return {http::status::not_found, Refusal("No such thing here")};
  }

 private:
  // With gone set, the page's script forgets its token and offers the join form again; without it
  // the guest stays on and only sees the error.
  static std::string Refusal(const std::string& why, bool gone = false) {
    return "{\"ok\":false,\"error\":" + JsonText(why) + (gone ? ",\"gone\":true" : "") + "}";
  }

  // A refused name still answers 200, since the script reads the JSON's ok and not the status. The
  // names checked against are those of the callers on now, the published channels and the sysop.
  std::pair<http::status, std::string> GuestJoins(const std::string& typed) {
    if (!guestsOpen_) return {http::status::forbidden, Refusal("The board takes no guests now")};
    std::vector<std::string> taken;
    for (const BoardCaller& c : board_.WhoList()) taken.push_back(c.Name);
    for (const PublishedChannel& c : s_.Channels) taken.push_back(c.Name);
    taken.push_back(board_.SysopName());
    std::string name, token;
    std::string why = GuestNameFault(typed, taken, name);
    // Admit runs only when the name passed, and fills in the token the page must send with each
    // line.
    if (why.empty()) why = guests_.Admit(name, MonotonicMs(), token);
    if (!why.empty()) return {http::status::ok, Refusal(why)};
    log_.Write('#', "Guest " + name + kGuestMark + " joined");
    GuestsChanged();
    return {http::status::ok, "{\"ok\":true,\"token\":" + JsonText(token) +
                                  ",\"name\":" + JsonText(PageText(name + kGuestMark)) + "}"};
  }

  // The checks go from the guest's standing to the line itself: open, token, channel, text, then
  // pace. Pace comes last so that a line refused for its channel or its text does not use up the
  // guest's allowance.
  std::pair<http::status, std::string> GuestSays(const std::string& token,
                                                 const std::string& channelText,
                                                 const std::string& typed) {
    if (!guestsOpen_)
      return {http::status::forbidden, Refusal("The board takes no guests now", true)};
    Guest* guest = guests_.Find(token, MonotonicMs());
    if (guest == nullptr) return {http::status::forbidden, Refusal("Join as a guest first", true)};
    int32_t channel = 0;
    const PublishedChannel* published =
        IntegerOfText(channelText, channel) ? s_.Published(channel) : nullptr;
    if (published == nullptr) return {http::status::ok, Refusal("No such channel here")};
    const std::string shown = guest->Name + kGuestMark;
    std::string text;
    const std::string why = GuestLineFault(typed, LineTextWidth(shown), text);
    if (!why.empty()) return {http::status::ok, Refusal(why)};
    if (!guest->Pace.Take(MonotonicMs())) {
      ++paced_.Count;
      return {http::status::ok, Refusal("Not so fast: wait a moment")};
    }
    try {
      // If this throws, nothing is published and the page keeps the typed text, as its script
      // clears the input only on ok.
      board_.SayAs(published->BoardChannel, shown, text);
    } catch (const ProgramExit& e) {
      log_.Write('!', "A guest's line not said: " + e.Message + e.Detail);
      return {http::status::internal_server_error, Refusal("The board did not take the line")};
    }
    // The sender's page sees the line through its event stream like everyone else's; the script
    // adds nothing by itself after a successful post.
    BoardLine line{published->BoardChannel, published->Node, shown, text};
    Publish(line, true);
    return {http::status::ok, "{\"ok\":true}"};
  }

  // Looked at on each tick, so the sysop can shut guests out or let them in by making or removing
  // the file while the gateway runs.
  bool GuestsOpenNow() const {
    return s_.GuestsOn && !s_.Channels.empty() &&
           (s_.GuestsClosedFile.empty() || !FileExists(s_.GuestsClosedFile));
  }

  // The frame is built once and the same text goes to history and to the streams. When a channel's
  // 51st line comes in, its oldest is dropped.
  void Publish(const BoardLine& line, bool guest) {
    const std::string frame = EventFrame("line", LineJson(line, UnixMs(), guest));
    std::deque<std::string>& recent = recent_[line.Channel];
    recent.push_back(frame);
    if (recent.size() > kRecentLines) recent.pop_front();
    PublishFrame(frame);
  }

  void PublishFrame(const std::string& frame) {
    for (const auto& stream : streams_) stream->Push(frame);
    Prune();
  }

  // Streams that are gone stay behind in the old vector and are released when it ends at the
  // return, after streams_ is whole again.
  void Prune() {
    std::vector<std::shared_ptr<StreamTarget>> kept;
    kept.reserve(streams_.size());
    for (auto& stream : streams_)
      if (!stream->Gone()) kept.push_back(std::move(stream));
    streams_.swap(kept);
  }

  // Lines are drained on every call; the who list and channels only on a full one. Both lists are
  // compared as finished JSON with what was last sent, so an unchanged board sends nothing to the
  // pages.
  void RefreshBoard(bool full) {
    for (const BoardLine& line : board_.DrainLines()) Publish(line, false);
    if (!full) return;
    const std::string who = WhoJson(board_.WhoList());
    if (who != whoJson_) {
      whoJson_ = who;
      PublishFrame(EventFrame("who", whoJson_));
    }
    const std::string channels = ChannelsJson(board_.Channels(), s_);
    if (channels != channelsJson_) {
      channelsJson_ = channels;
      PublishFrame(EventFrame("channels", channelsJson_));
    }
  }

  void RefreshGuests(int64_t now) {
    const bool open = GuestsOpenNow();
    if (open != guestsOpen_) {
      guestsOpen_ = open;
      setupJson_ = SetupJson(s_, guestsOpen_);
      PublishFrame(EventFrame("setup", setupJson_));
      if (!open) {
        const size_t gone = guests_.Clear().size();
        log_.Write('#', "Guests shut out" +
                            (gone > 0 ? ": " + std::to_string(gone) + " let go" : std::string()));
      } else {
        log_.Write('#', "Guests let in again");
      }
    }
    const std::vector<std::string> idle = guests_.ExpireIdle(now);
    for (const std::string& name : idle)
      log_.Write('#', "Guest " + name + kGuestMark + " left (idle)");
    // The size check catches guests let go by Clear just above, who are not in the idle list.
    // Without it the board would go on showing the old count.
    if (!idle.empty() || guests_.Size() != guestsShown_) GuestsChanged();
  }

  void GuestsChanged() {
    guestsShown_ = guests_.Size();
    board_.ShowGuestCount(guestsShown_);
  }

  // The timer is set again only at the end, so a slow look at the board delays the next one and
  // two never overlap. After a board failure it is not set again, and the loop stops.
  void Tick() {
    const int64_t now = MonotonicMs();
    try {
      RefreshBoard(true);
    } catch (const ProgramExit& e) {
      // The board's files failed under the gateway: it stops as a door would.
      log_.Write('!', e.Kind == ExitKind::Fatal ? e.Message : "Run-time error: " + e.Detail);
      failure_ = e;
      io_.stop();
      return;
    }
    RefreshGuests(now);
    Prune();
    if (now - lastKeepAliveMs_ >= kKeepAliveMs) {
      lastKeepAliveMs_ = now;
      // A frame that begins with a colon is a comment in the event stream format: the browser
      // reads it and raises no event.
      PublishFrame(":\n\n");
    }
    LogTrouble(false);
    // Asked anew each time, so the pace changes from 250 ms to 1000 ms, or back, as soon as
    // Watched does.
    tick_.expires_after(
        std::chrono::milliseconds(board_.Watched() ? kPollWatchedMs : kPollBlindMs));
    tick_.async_wait([this](const beast::error_code& ec) {
      if (!ec) Tick();
    });
  }

  // Takes the waiting word before it waits again, because wait_read completes at once while a
  // descriptor is still readable and the loop would spin.
  void WaitWake(net::posix::stream_descriptor& fd) {
    fd.async_wait(net::posix::descriptor_base::wait_read, [this, &fd](const beast::error_code& ec) {
      if (ec) return;
      const BoardWord word = board_.TakeWatch();
      if (word.Lines || word.Callers) {
        try {
          // Word of lines alone costs just a drain; the who list and channels are read again only
          // when word of them came.
          RefreshBoard(word.Callers);
        } catch (const ProgramExit& e) {
          failure_ = e;
          io_.stop();
          return;
        }
      }
      WaitWake(fd);
    });
  }

  void WaitSignal() {
    // Assigned on the first call only: the handler calls this again after each signal that does
    // not end the program.
    if (!signalFd_.is_open()) signalFd_.assign(SignalWakeFd());
    signalFd_.async_wait(net::posix::descriptor_base::wait_read,
                         [this](const beast::error_code& ec) {
                           if (ec) return;
                           const SignalFlags sig = PendingSignals();
                           if (sig.Terminated || sig.Interrupted) {
                             // Leaves failure_ empty, so WebServer::Run returns normally after a
                             // signal instead of throwing.
                             io_.stop();
                             return;
                           }
                           WaitSignal();
                         });
  }

  // Each kind of trouble is logged when it first comes, then as a count at most once
  // a minute: a flood costs the log a line, not a line a request.
  struct Trouble {
    size_t Count = 0;
    // Starts one interval in the past, so even at clock 0 the first trouble passes: 0 - (-60000)
    // is not below 60000.
    int64_t LoggedMs = -kTroubleLogEveryMs;
    const char* Text;
  };

  // Goes through the kinds one by one, each with its own clock, so a flood of one does not hold
  // back word of another. With now set, the interval is ignored, but a count of zero still writes
  // nothing.
  void LogTrouble(bool now) {
    const int64_t at = MonotonicMs();
    for (Trouble* t : {&refused_, &dropped_, &paced_}) {
      if (t->Count == 0 || (!now && at - t->LoggedMs < kTroubleLogEveryMs)) continue;
      log_.Write('!', std::to_string(t->Count) + " " + t->Text);
      t->Count = 0;
      t->LoggedMs = at;
    }
  }

  void Accept();

 public:
  const WebSettings& s_;
  WebBoard& board_;
  WebLog& log_;
  size_t connections_ = 0;  // before the loop: a connection its end lets go counts itself out
  // Must stay declared before the acceptor, timers and descriptors: they are built on it and have
  // to be destroyed before it.
  net::io_context io_{1};
  tcp::acceptor acceptor_;
  net::ssl::context tls_;
  net::steady_timer tick_;
  net::posix::stream_descriptor signalFd_;
  std::vector<std::unique_ptr<net::posix::stream_descriptor>> wakeFds_;
  GuestBook guests_;
  bool guestsOpen_ = false;
  size_t guestsShown_ = 0;  // in the City of the gateway's lines
  std::string setupJson_, whoJson_, channelsJson_;
  // Finished frames, not lines, so a replayed line keeps the time at which it was published.
  std::map<uint16_t, std::deque<std::string>> recent_;
  // Holding a stream here keeps its connection object alive until the next Prune, even after its
  // socket is closed.
  std::vector<std::shared_ptr<StreamTarget>> streams_;
  net::steady_timer acceptPause_{io_};
  Trouble refused_{0, -kTroubleLogEveryMs,
                   "connection(s) refused: as many open as the settings allow"};
  Trouble dropped_{0, -kTroubleLogEveryMs,
                   "event stream(s) let go: the browser did not read what was sent"};
  Trouble paced_{0, -kTroubleLogEveryMs, "guest line(s) refused: too fast"};
  int64_t lastKeepAliveMs_ = 0;
  // Set by a handler just before it stops the loop, so that the error leaves through
  // WebServer::Run and not through the middle of a callback.
  std::optional<ProgramExit> failure_;
};

namespace {

// One browser's connection: requests one after another, until one asks for the event
// stream, which it then is until either side goes.
template <class Stream>
class Connection : public StreamTarget, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <class... Args>
  Connection(WebServer::Impl& gateway, Args&&... args)
      : gateway_(gateway),
        stream_(std::forward<Args>(args)...),
        queue_(gateway.s_.StreamQueueBytes) {
    // Counted from construction, so a connection still in its TLS handshake already takes a slot.
    gateway_.Opened();
  }
  // Covers endings that never reach Close, such as a failed handshake, where the last reference
  // simply goes.
  ~Connection() override { CountOut(); }

  // The object must already be owned by a shared_ptr. From here on each pending handler holds a
  // reference, and the connection ends when the last one is dropped.
  void Start() {
    Lowest().expires_after(kRequestTime);
    if constexpr (kTls<Stream>) {
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](const beast::error_code& ec) {
                                if (!ec) self->Read();
                              });
    } else {
      Read();
    }
  }

  // A frame the queue will not take ends the stream rather than being skipped. The browser's
  // EventSource then reconnects and gets the current state and recent lines anew.
  void Push(const std::string& frame) override {
    if (gone_) return;
    if (!queue_.Push(frame)) {
      gateway_.StreamDropped();
      Close();
      return;
    }
    WriteStream();
  }
  bool Gone() const override { return gone_; }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  void Read() {
    // A Beast parser reads one message only, so each request needs a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderMax);
    parser_->body_limit(kBodyMax);
    Lowest().expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                       self->OnRead(ec);
                     });
  }

  // Three outcomes: an oversized request is told so, a connection that ended or timed out is
  // closed without a word, and what cannot be parsed gets a 400. Both replies close afterwards,
  // because the rest of the input can no longer be split into requests.
  void OnRead(const beast::error_code& ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit) {
      Reply(http::status::payload_too_large, "text/plain; charset=utf-8", "Too large\n", false);
      return;
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
      Close();
      return;
    }
    if (ec) {
      Reply(http::status::bad_request, "text/plain; charset=utf-8", "Bad request\n", false);
      return;
    }
    Handle(parser_->get());
  }

  void Handle(const http::request<http::string_body>& req) {
    std::string path(req.target());
    const size_t query = path.find('?');
    if (query != std::string::npos) path.resize(query);
    const bool keep = req.keep_alive();
    if (req.method() == http::verb::get || req.method() == http::verb::head) {
      if (path == "/events" && req.method() == http::verb::get) {
        BeginStream();
        return;
      }
      const PageFile* file = FindPageFile(path);
      if (file == nullptr) {
        Reply(http::status::not_found, "text/plain; charset=utf-8", "Not found\n", keep);
        return;
      }
      Reply(http::status::ok, file->ContentType, req.method() == http::verb::head ? "" : file->Body,
            keep);
      return;
    }
    if (req.method() == http::verb::post) {
      if (!SameOrigin(req)) {
        Reply(http::status::forbidden, "application/json", "{\"ok\":false,\"error\":\"origin\"}",
              false);
        return;
      }
      const auto answer = gateway_.Post(path, req.body());
      Reply(answer.first, "application/json", answer.second, keep);
      return;
    }
    Reply(http::status::method_not_allowed, "text/plain; charset=utf-8", "Not allowed\n", false);
  }

  // A form from another site's page is not a guest's own.
  static bool SameOrigin(const http::request<http::string_body>& req) {
    const auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;
    const std::string value(origin->value());
    const size_t scheme = value.find("://");
    // The part compared is the host with its port, if one is given. An Origin of "null" has no
    // scheme and is compared as it stands.
    const std::string host = scheme == std::string::npos ? value : value.substr(scheme + 3);
    const auto forwarded = req.find("X-Forwarded-Host");
    if (forwarded != req.end() && host == std::string(forwarded->value())) return true;
    return host == std::string(req[http::field::host]);
  }

  void Reply(http::status status, const char* type, const std::string& body, bool keep) {
    // Shared with the completion handler because async_write keeps only a reference: a local reply
    // would be gone before it was written.
    auto reply = std::make_shared<http::response<http::string_body>>(status, 11);
    reply->set(http::field::content_type, type);
    reply->set(http::field::cache_control, "no-store");
    // Allows script and style only from the gateway's own files, so inline script or style added
    // to the page would not run.
    reply->set("Content-Security-Policy",
               "default-src 'self'; script-src 'self'; style-src 'self'; object-src 'none'; "
               "base-uri 'none'; frame-ancestors 'none'");
    reply->set("X-Content-Type-Options", "nosniff");
    reply->set("Referrer-Policy", "no-referrer");
    reply->body() = body;
    reply->keep_alive(keep);
    // Has to follow the body, since it works out Content-Length from it.
    reply->prepare_payload();
    Lowest().expires_after(kRequestTime);
    http::async_write(
        stream_, *reply,
        [self = this->shared_from_this(), reply](const beast::error_code& ec, size_t) {
          if (ec || !reply->keep_alive()) {
            self->Close();
            return;
          }
          // The next request is read only after this reply is written, so replies go out one at a
          // time and in order.
          self->Read();
        });
  }

  void BeginStream() {
    // Set before Subscribe: the frames pushed there call WriteStream, which does nothing until
    // this is true.
    streaming_ = true;
    Lowest().expires_never();
    // A fixed kernel buffer: a browser that stops reading holds this and the queue, no more.
    beast::error_code ignored;
    Lowest().socket().set_option(net::socket_base::send_buffer_size(kStreamSendBuffer), ignored);
    // The response head is written by hand, as the stream has no length to declare, and is queued
    // before Subscribe so that it precedes the first event. The retry line asks the browser to
    // wait 3 seconds before it reconnects.
    queue_.Push(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
        "Cache-Control: no-store\r\nX-Accel-Buffering: no\r\nConnection: close\r\n\r\n"
        "retry: 3000\n\n");
    gateway_.Subscribe(this->shared_from_this());
    WriteStream();
    // Nothing more is read of a stream's browser: a read ends only when it goes.
    stream_.async_read_some(net::buffer(sink_),
                            [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                              if (ec)
                                self->Close();
                              else
                                self->DrainPeer();
                            });
  }

  // What arrives is overwritten in sink_ and never looked at; the read is kept going to learn of
  // the connection's end.
  void DrainPeer() {
    stream_.async_read_some(net::buffer(sink_),
                            [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                              if (ec)
                                self->Close();
                              else
                                self->DrainPeer();
                            });
  }

  // Only one write may be under way on a stream, so frames pushed meanwhile stay in the queue and
  // the completion handler comes back for them. The bytes taken must stay untouched until Written
  // is called.
  void WriteStream() {
    if (!streaming_ || gone_ || queue_.Writing()) return;
    const std::string& bytes = queue_.TakeForWrite();
    if (bytes.empty()) {
      Lowest().expires_never();
      return;
    }
    Lowest().expires_after(kStreamWriteTime);
    net::async_write(stream_, net::buffer(bytes),
                     [self = this->shared_from_this()](const beast::error_code& ec, size_t) {
                       // Must come before the next WriteStream, which would otherwise see a write
                       // still going and send nothing more.
                       self->queue_.Written();
                       if (ec) {
                         // Only a timeout counts as a browser that does not read; other errors are
                         // mostly a page being closed and are not logged.
                         if (ec == beast::error::timeout) self->gateway_.StreamDropped();
                         self->Close();
                         return;
                       }
                       self->WriteStream();
                     });
  }

  // A closed connection frees its slot at once, though a stream's entry goes at the next prune.
  void CountOut() {
    // Both Close and the destructor come here, so counted_ makes sure the slot is given back once.
    if (counted_) gateway_.Closed();
    counted_ = false;
  }

  // Can be called again at will: closing the socket ends the pending read and write with errors,
  // and their handlers call this too and stop at gone_.
  void Close() {
    CountOut();
    if (gone_) return;
    gone_ = true;
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }

  WebServer::Impl& gateway_;
  Stream stream_;
  beast::flat_buffer buffer_{kHeaderMax + kBodyMax};
  std::optional<http::request_parser<http::string_body>> parser_;
  StreamQueue queue_;
  std::array<char, 256> sink_{};
  bool streaming_ = false;
  bool gone_ = false;
  bool counted_ = true;
};

}  // namespace

void WebServer::Impl::Accept() {
  acceptor_.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      // Event streams count like any other connection, so each open page holds a slot for as long
      // as its stream is up. One over the limit is closed without a reply.
      if (connections_ >= s_.MaxConnections) {
        ++refused_.Count;
        beast::error_code ignored;
        socket.close(ignored);
      } else if (s_.TlsOn()) {
        std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket),
                                                                           tls_)
            ->Start();
      } else {
        std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(socket))->Start();
      }
    }
    if (ec) {
      // Out of descriptors, say: a pause, not a loop that spins on the error.
      ++refused_.Count;
      acceptPause_.expires_after(std::chrono::milliseconds(100));
      acceptPause_.async_wait([this](const beast::error_code& waited) {
        if (!waited) Accept();
      });
      return;
    }
    Accept();
  });
}

WebServer::WebServer(const WebSettings& settings, WebBoard& board, WebLog& log)
    : impl_(std::make_unique<Impl>(settings, board, log)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
WebServer::~WebServer() = default;
std::string WebServer::Open() {
  return impl_->Open();
}
// Throws the stored board failure only after the loop has ended and the last counts are logged.
void WebServer::Run() {
  impl_->Run();
  if (impl_->failure_) throw *impl_->failure_;
}

}  // namespace tvx
