// Two boards linked through a network of two IRC servers, with an IRC user on one of
// them: the real servers (ngircd) and the real client (ii), started here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

// Tests run real processes against each other and judge them by what each one writes: the screen
// text of callers, the logs of links and servers, and the files ii keeps. A line typed at a board
// goes through that board's link to its IRC server, over the server link to the other server, and
// from there to the other board's link and caller. The fixture brings the parts up in that order,
// servers first and synchronized, then links, then the IRC user. Everything here is asynchronous,
// so checks poll with a time limit, and a screen mark is taken before the action whose effect is
// awaited.
constexpr size_t npos = std::string::npos;

// A program counts as present only when this process may execute it; the fixture skips its tests
// when either one fails this.
bool Have(const char* program) {
  return ::access(program, X_OK) == 0;
}
const char kNgircd[] = "/usr/sbin/ngircd";
const char kIi[] = "/usr/bin/ii";

// Binds with port 0, so the kernel picks an unused loopback port, and reads the number back with
// getsockname. The socket is closed again because the server has to bind that number itself.
// Returns -1 when binding or reading back fails.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

// Asks `done` before looking at the clock, so a condition that already holds returns at once, and
// even a timeout of 0 gets one try. Between tries it sleeps 50 ms; `done` is called many times and
// must bear that.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    SleepMs(50);
  }
  return true;
}

// A file that does not exist yet reads as an empty string, which lets callers poll for text in a
// log before its writer has created it.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One ngircd on a loopback port, linked to a peer when told.
class IrcServer {
 public:
  IrcServer(const std::string& dir, const std::string& name) : dir_(dir), name_(name) {
    std::filesystem::create_directories(dir_);
    // Chosen here and not in Start, because each server's configuration names the other's port:
    // both objects must exist before either can be given its peer. It also stays the same over a
    // Kill and a new Start.
    Port = FreePort();
  }
  // `peer`: the other server's name and port; `connect` makes this side dial.
  void Peer(const std::string& name, int port, bool connect) {
    // Only the dialing side gets a Port line; the other has no port to dial and waits for the
    // connection. Both passwords are the same word, so the two sides' settings match whichever is
    // written first. Takes effect at the next Start, which writes this text into the
    // configuration.
    peer_ = "[Server]\nName = " + name + "\nHost = 127.0.0.1\n" +
            (connect ? "Port = " + std::to_string(port) + "\n" : std::string()) +
            "MyPassword = linkpw\nPeerPassword = linkpw\n";
  }
  // Writes the configuration afresh, launches the server and waits for "ready" in its output. The
  // wait also ends when the process dies, so a rejected configuration fails at once instead of
  // using up the time limit; the last check tells the two endings apart.
  bool Start() {
    std::ofstream(dir_ + "/ngircd.conf")
        << "[Global]\nName = " << name_ << "\nInfo = test\nListen = 127.0.0.1\nPorts = " << Port
        << "\n[Limits]\nMaxConnectionsIP = 0\nMaxNickLength = 30\nConnectRetry = 5\n"
        << "[Options]\nIdent = no\nPAM = no\nDNS = no\n"
        << peer_;
    DoorLaunch launch;
    launch.Binary = kNgircd;
    // With -n ngircd stays in the foreground and logs to the console, so process_ holds the server
    // itself and Log() can read its messages.
    launch.Args = {"-n", "-f", dir_ + "/ngircd.conf"};
    launch.WorkDir = dir_;
    if (!process_.Start(launch)) return false;
    return WaitUntil([&] { return Log().find("ready") != npos || !process_.Running(); }) &&
           process_.Running();
  }
  // No orderly shutdown: peers and clients just lose their connections. Waiting for the exit means
  // the old process has let go of the port before a later Start binds it again.
  void Kill() {
    process_.Signal(SIGKILL);
    process_.WaitExit();
  }
  std::string Log() const { return process_.Stderr(); }
  int Port = -1;

 private:
  std::string dir_, name_, peer_;
  DoorProcess process_;
};

// Debian's ii as an IRC user: what it hears lands in files, what it says goes in a FIFO.
class IrcUser {
 public:
  IrcUser(const std::string& dir, const std::string& nick, int port) : dir_(dir), nick_(nick) {
    std::filesystem::create_directories(dir_);
    launch_.Binary = kIi;
    launch_.Args = {"-s", "127.0.0.1", "-p", std::to_string(port), "-n", nick, "-i", dir_};
    launch_.WorkDir = dir_;
  }
  bool Start() {
    // The server's FIFO appearing shows that ii has laid out its directory, not that anything was
    // joined; channels have directories of their own below this one.
    return process_.Start(launch_) && WaitUntil([&] { return Exists(ServerDir() + "/in"); });
  }
  std::string ServerDir() const { return dir_ + "/127.0.0.1"; }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // One line into a FIFO ii reads (`where`: "" for the server, else a channel or nick).
  bool Say(const std::string& where, const std::string& text) {
    const std::string fifo = (where.empty() ? ServerDir() : ServerDir() + "/" + where) + "/in";
    int fd = -1;
    WaitUntil([&] {
      // Opening a FIFO for writing without blocking fails while nobody reads it, and also while it
      // does not exist. Both are retried until the time limit; a blocking open could hang the test
      // for good if ii had died.
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      return fd >= 0;
    });
    if (fd < 0) return false;
    const std::string line = text + "\n";
    // ii takes its input by lines, hence the newline added above. A short write counts as failure,
    // as only part of the line would have been said.
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
  }
  std::string Heard(const std::string& where) const {
    return Slurp((where.empty() ? ServerDir() : ServerDir() + "/" + where) + "/out");
  }
  bool WaitHeard(const std::string& where, const std::string& text, int timeoutMs = kWaitMs) const {
    // Searches everything heard since the start, so text that also came earlier satisfies it at
    // once; callers need wording that is new to that conversation.
    return WaitUntil([&] { return Heard(where).find(text) != npos; }, timeoutMs);
  }

 private:
  std::string dir_, nick_;
  DoorLaunch launch_;
  DoorProcess process_;
};

class IrcLink {
 public:
  IrcLink(TestBoard& board, const std::string& nick, int port, const std::string& extra = "")
      : path_(board.Dir() + "link.cfg"), log_(board.Dir() + "LINK.LOG") {
    // The link's settings for its board: node 9 is the line it occupies there, which is why
    // callers see its messages as "(9:...)". `extra` comes last and must consist of whole lines.
    std::ofstream(path_) << "ra_directory = " << board.Dir()
                         << "\nchat_directory = " << board.ChatDir()
                         << "\nexchange_type = 0\nserver = 127.0.0.1:" << port
                         << "\nnick = " << nick << "\nlog_file = " << log_
                         << "\nirc_channel = #retro\nnode = 9\nname = IRC #retro\n"
                         << extra;
    launch_.Binary = TVXLINK_BIN;
    launch_.Args = {path_};
    launch_.WorkDir = board.Dir();
  }
  // True only once the log says the channel is joined. Lines said on either side before that would
  // have no link in the channel to carry them.
  bool Start() { return process_.Start(launch_) && WaitLog("Joined #retro"); }
  std::string Log() const { return Slurp(log_); }
  bool WaitLog(const std::string& text, int timeoutMs = kWaitMs) const {
    return WaitUntil([&] { return Log().find(text) != npos; }, timeoutMs);
  }
  DoorProcess& Process() { return process_; }

 private:
  std::string path_, log_;
  DoorLaunch launch_;
  DoorProcess process_;
};

class LinkedBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have(kNgircd) || !Have(kIi))
      GTEST_SKIP() << "ngircd and ii are needed (scripts/install-deps.sh)";
    // The process id and the test's name keep runs side by side apart; whatever an earlier process
    // with the same id left there is removed first.
    dir_ = "/tmp/tvx-irc-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    one_ = std::make_unique<IrcServer>(dir_ + "/irc1", "irc1.test");
    two_ = std::make_unique<IrcServer>(dir_ + "/irc2", "irc2.test");
    // Server two dials and server one listens, so one is started first and is there for the first
    // try.
    one_->Peer("irc2.test", two_->Port, false);
    two_->Peer("irc1.test", one_->Port, true);
    ASSERT_TRUE(one_->Start()) << one_->Log();
    ASSERT_TRUE(two_->Start()) << two_->Log();
    // Until the servers have synchronized, a line said on one does not reach users on the other,
    // and the tests would fail for a reason outside the link.
    ASSERT_TRUE(WaitUntil(
        [&] { return one_->Log().find("Synchronization with \"irc2.test\" done") != npos; }, 20000))
        << one_->Log() << two_->Log();
  }
  void TearDown() override {
    // Links and user go before their servers, which live until the fixture does. After a failure
    // the directory stays, with the configurations and what ii heard.
    links_.clear();
    user_.reset();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  // Board A's link on server one, board B's on server two, the IRC user on server one.
  void StartLinks(const std::string& extraA = "", const std::string& extraB = "") {
    links_.push_back(std::make_unique<IrcLink>(a_, "boardA", one_->Port, extraA));
    links_.push_back(std::make_unique<IrcLink>(b_, "boardB", two_->Port, extraB));
    // Each link must have joined before the user does, so by the time a test speaks all three are
    // in the channel.
    for (auto& link : links_) ASSERT_TRUE(link->Start()) << link->Log();
    user_ = std::make_unique<IrcUser>(dir_ + "/ii", "annie", one_->Port);
    ASSERT_TRUE(user_->Start());
    ASSERT_TRUE(user_->Say("", "/j #retro"));
    // The nick showing up in the channel's own output means the join has come back from the
    // server, so the channel's FIFO can be used from here on.
    ASSERT_TRUE(user_->WaitHeard("#retro", "annie"));
  }

  std::string dir_;
  std::unique_ptr<IrcServer> one_, two_;
  TestBoard a_, b_;
  std::vector<std::unique_ptr<IrcLink>> links_;
  std::unique_ptr<IrcUser> user_;
};

TEST_F(LinkedBoards, CallersOfTwoBoardsAndAnIrcUserTalkAndNothingLoops) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  // The link is a node like any other: in CHAT.REC on channel 1, on the board's line 9.
  const std::vector<UserOnRecord> lines = ReadUserOn(a_.UserOnPath());
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[8].Name, "IRC #retro");
  EXPECT_EQ(lines[8].Line, 9);
  size_t bobMark = bob->Line.Mark();
  ann->Type("hello from board A\r");
  EXPECT_NE(bob->Line.WaitFor("(9:ANN ONE@boardA) hello from board A", bobMark), npos)
      << bob->Line.Text();
  // The user sees the link's nick, then the caller's name inside the message; the other board's
  // link turns that pair into "ANN ONE@boardA".
  EXPECT_TRUE(user_->WaitHeard("#retro", "<boardA> <ANN ONE> hello from board A"))
      << user_->Heard("#retro");

  size_t annMark = ann->Line.Mark();
  bob->Type("caf\x82 from B\r");  // a PC character goes out as UTF-8 and comes back as itself
  EXPECT_NE(ann->Line.WaitFor("(9:BOB TWO@boardB) caf", annMark), npos) << ann->Line.Text();
  // Byte 0x82 is é in the PC character set, which is C3 A9 in UTF-8.
  EXPECT_TRUE(user_->WaitHeard("#retro", "<BOB TWO> caf\xC3\xA9 from B")) << user_->Heard("#retro");

  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ASSERT_TRUE(user_->Say("#retro", "hi boards"));
  EXPECT_NE(ann->Line.WaitFor("(9:annie) hi boards", annMark), npos) << ann->Line.Text();
  EXPECT_NE(bob->Line.WaitFor("(9:annie) hi boards", bobMark), npos) << bob->Line.Text();
  // A slash command ii does not know goes to the server as it stands, which allows a raw CTCP
  // ACTION. The literal is split because "\x01AC" would be read as one longer hex escape.
  ASSERT_TRUE(user_->Say("",
                         "/PRIVMSG #retro :\x01"
                         "ACTION waves\x01"));
  EXPECT_NE(bob->Line.WaitFor("(9:annie) * annie waves", bobMark), npos) << bob->Line.Text();

  // Nothing came back: each line once on each side, and never to the one who said it.
  SleepMs(kQuietMs * 2);
  // Whole screens are counted, not just the part after a mark. Ann's single hit is the echo of her
  // own typing, so a line looping back to its sender would make it 2.
  EXPECT_EQ(CountOf(bob->Line.Text(), "hello from board A"), 1u) << bob->Line.Text();
  EXPECT_EQ(CountOf(ann->Line.Text(), "hello from board A"), 1u) << ann->Line.Text();
  EXPECT_EQ(CountOf(ann->Line.Text(), "hi boards"), 1u);
  EXPECT_EQ(CountOf(bob->Line.Text(), "hi boards"), 1u);
  EXPECT_EQ(CountOf(user_->Heard("#retro"), "hello from board A"), 1u);
  EXPECT_EQ(CountOf(user_->Heard("#retro"), "hi boards"), 1u);

  // The who count: the IRC user and the other board's link.
  EXPECT_TRUE(WaitUntil([&] { return ReadUserOn(a_.UserOnPath())[8].City == "2 on IRC #retro"; }))
      << ReadUserOn(a_.UserOnPath())[8].City;

  // SIGTERM: the link's records go.
  links_[0]->Process().Signal(SIGTERM);
  EXPECT_EQ(links_[0]->Process().WaitExit(), 0);
  EXPECT_EQ(ReadUserOn(a_.UserOnPath())[8].Name, "");
  // The record is emptied in place: it is still read at its full 12 bytes, with the first one 0.
  const Bytes record = a_.ChatRecordBytes(9);
  ASSERT_EQ(record.size(), 12u);
  EXPECT_EQ(record[0], 0);
  EXPECT_NE(ann->Line.WaitFor("(9:IRC #retro) Leaving..."), npos);
}

TEST_F(LinkedBoards, HostileIrcTextArrivesDefusedAndCut) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  size_t mark = ann->Line.Mark();
  const std::string raw = ann->Line.Raw();
  // Raw bytes and shown text differ in length, so each needs its own start position.
  const size_t rawMark = raw.size();
  // Terminal escapes, a bell, IRC color, bold and reset codes, and two bytes that are not valid
  // UTF-8, then enough text to need several lines. The split after \x03 keeps the 4 out of the hex
  // escape.
  ASSERT_TRUE(user_->Say("#retro",
                         "\x1B[2J\x1B]0;owned\x07\x03"
                         "4,12red\x02 bold\x0F \xFF\xC3( " +
                             std::string(380, 'z') + " END"));
  ASSERT_NE(ann->Line.WaitFor(" END", mark), npos) << ann->Line.Text();
  const std::string got = ann->Line.Raw().substr(rawMark);
  EXPECT_EQ(got.find("\x1B[2J"), npos) << Escaped(got);
  EXPECT_EQ(got.find("\x1B]"), npos) << Escaped(got);
  EXPECT_EQ(got.find('\x07'), npos);
  const std::string text = ann->Line.Text().substr(mark);
  // Both ESC and BEL become "?", the codes \x03 with "4,12", \x02 and \x0F vanish, and so do \xFF
  // and \xC3, without taking the "(" after them along.
  EXPECT_NE(text.find("(9:annie) ?[2J?]0;owned?red bold ( zzz"), npos) << Escaped(text);
  // Wrapped to the door's lines: no chat text longer than 80.
  for (const std::string& line : SplitLines(text)) {
    const size_t close = line.find(") ");
    if (line.rfind("(9:annie)", 0) == 0) {
      // Takes off the prefix: in "(9:annie) " the parenthesis closes at index 8, so a line of 90
      // characters has 90 - 8 - 2 = 80 of text, the longest allowed.
      EXPECT_LE(line.size() - close - 2, 80u) << line;
    }
  }
}

TEST_F(LinkedBoards, PrivateMessagesBothWays) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  // A caller's /s to the link's line names the IRC user.
  ann->Type("/s,9 annie psst annie\r");
  // ii files the private conversation with boardA under the nick in lower case.
  EXPECT_TRUE(user_->WaitHeard("boarda", "<ANN ONE> psst annie")) << user_->Heard("boarda");
  // An IRC user writes to the link's nick with the caller's line.
  size_t mark = ann->Line.Mark();
  ASSERT_TRUE(user_->Say("", "/PRIVMSG boardA :1 hello ann"));
  EXPECT_NE(ann->Line.WaitFor("<annie> hello ann", mark), npos) << ann->Line.Text();
  // Without a line number in front the link cannot tell whom to reach, and answers the sender with
  // a hint; a number nobody is on, 42 below, gets another answer.
  ASSERT_TRUE(user_->Say("", "/PRIVMSG boardA :what"));
  EXPECT_TRUE(user_->WaitHeard("boarda", "To reach a caller")) << user_->Heard("boarda");
  ASSERT_TRUE(user_->Say("", "/PRIVMSG boardA :42 anyone"));
  EXPECT_TRUE(user_->WaitHeard("boarda", "No one on that line")) << user_->Heard("boarda");
}

TEST_F(LinkedBoards, AServerGoneAndBackTheLinkReconnectsSaysSoAndSendsItsQueue) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  size_t mark = bob->Line.Mark();
  // Only board B's link loses its server; board A's stays connected to server one.
  two_->Kill();
  EXPECT_NE(bob->Line.WaitFor("(9:IRC #retro) IRC link is down: lines wait for it", mark), npos)
      << bob->Line.Text();
  // The door never waits for the link: lines typed meanwhile are echoed at once.
  bob->Type("said while down\r");
  EXPECT_NE(bob->Line.WaitFor("said while down", mark), npos);
  // Same port and same peer settings as before, so the link finds the server where it was and the
  // server dials its peer again.
  ASSERT_TRUE(two_->Start()) << two_->Log();
  EXPECT_NE(bob->Line.WaitFor("(9:IRC #retro) IRC link is back", mark, 90000), npos)
      << bob->Line.Text() << links_[1]->Log();
  EXPECT_TRUE(links_[1]->WaitLog("Connected to IRC", 1000));
  // Searching from the start of Ann's screen is fine, since this text was first typed during the
  // outage. It must cross the renewed server link too, hence the longer wait.
  EXPECT_NE(ann->Line.WaitFor("(9:BOB TWO@boardB) said while down", 0, 30000), npos)
      << ann->Line.Text() << links_[1]->Log();
  // Said once, not once per try.
  EXPECT_EQ(CountOf(bob->Line.Text(), "IRC link is down"), 1u);
}

TEST_F(LinkedBoards, ABurstArrivesInOrderAtThePacedRateWithDropsLogged) {
  // Small limits, so that a burst of 1000 lines overruns the queue of 40 for certain.
  StartLinks("send_burst = 5\nsend_rate = 5\nqueue_lines = 40\n");
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  size_t mark = bob->Line.Mark();
  std::string burst;
  for (int i = 1; i <= 1000; ++i) burst += "line " + std::to_string(i) + "\r";
  ann->Type(burst);
  // The last line typed must arrive although many are dropped, so an overrun may not cost the
  // newest line.
  EXPECT_NE(bob->Line.WaitFor("(9:ANN ONE@boardA) line 1000", mark, 120000), npos)
      << links_[0]->Log();
  // In order, each at most once.
  const std::string text = bob->Line.Text().substr(mark);
  std::regex pattern(R"(\(9:ANN ONE@boardA\) line (\d+))");
  int last = 0, count = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    const int n = std::stoi((*it)[1]);
    // Strictly greater catches both disorder and repeats: 7 then 7 fails, while 7 then 12 passes
    // as a gap left by dropped lines.
    EXPECT_GT(n, last);
    last = n;
    ++count;
  }
  EXPECT_GE(count, 40);
  EXPECT_NE(links_[0]->Log().find("dropped"), npos) << links_[0]->Log();
  // One connection and no disconnect show that the pacing kept the server from throwing the link
  // out during the burst.
  EXPECT_EQ(links_[0]->Log().find("Disconnected"), npos) << links_[0]->Log();
  EXPECT_EQ(CountOf(links_[0]->Log(), "Connected to IRC"), 1u);
}

}  // namespace
}  // namespace tvx::e2e
