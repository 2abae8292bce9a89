// Two boards linked through a network of two IRC servers, with an IRC user on one of
// them: the real servers (ngircd) and the real client (ii), started here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "exchange/board_lines.h"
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
    Port = FreePort();
  }
  // `peer`: the other server's name and port (as it is when this one starts); `connect`
  // makes this side dial.
  void Peer(const std::string& name, const int& port, bool connect) {
    peerName_ = name;
    peerPort_ = &port;
    dials_ = connect;
  }
  // A TLS port besides the plain one, with this certificate and key.
  void Tls(const std::string& cert, const std::string& key, const std::string& dhParams) {
    TlsPort = FreePort();
    ssl_ = "[SSL]\nCertFile = " + cert + "\nKeyFile = " + key + "\nDHFile = " + dhParams + "\n";
  }
  std::string Ssl() const {
    return ssl_.empty() ? ssl_ : ssl_ + "Ports = " + std::to_string(TlsPort) + "\n";
  }
  // The first start takes other free ports while the ones picked were taken meanwhile
  // (by another test's connection); a restart keeps its ports.
  bool Start() {
    for (int tries = 0;; ++tries) {
      if (StartOnce()) return started_ = true;
      if (started_ || tries == 5 || Log().find("Address already in use") == std::string::npos)
        return false;
      Port = FreePort();
      if (TlsPort > 0) TlsPort = FreePort();
    }
  }
  bool StartOnce() {
    const std::string peer =
        peerPort_ == nullptr
            ? std::string()
            : "[Server]\nName = " + peerName_ + "\nHost = 127.0.0.1\n" +
                  (dials_ ? "Port = " + std::to_string(*peerPort_) + "\n" : std::string()) +
                  "MyPassword = linkpw\nPeerPassword = linkpw\n";
    std::ofstream(dir_ + "/ngircd.conf")
        << "[Global]\nName = " << name_ << "\nInfo = test\nListen = 127.0.0.1\nPorts = " << Port
        << "\n"
        << Global << "[Limits]\nMaxConnectionsIP = 0\nMaxNickLength = 30\nConnectRetry = 5\n"
        << "[Options]\nIdent = no\nPAM = no\nDNS = no\n"
        << Ssl() << peer;
    DoorLaunch launch;
    launch.Binary = kNgircd;
    launch.Args = {"-n", "-f", dir_ + "/ngircd.conf"};
    launch.WorkDir = dir_;
    if (!process_.Start(launch)) return false;
    return WaitUntil([&] { return Log().find("ready") != npos || !process_.Running(); }) &&
           process_.Running();
  }
  void Kill() {
    process_.Signal(SIGKILL);
    process_.WaitExit();
  }
  std::string Log() const { return process_.Stderr(); }
  int Port = -1, TlsPort = -1;
  std::string Global;  // more [Global] lines

 private:
  std::string dir_, name_, peerName_, ssl_;
  const int* peerPort_ = nullptr;
  bool dials_ = false, started_ = false;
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
    return process_.Start(launch_) && WaitUntil([&] { return Exists(ServerDir() + "/in"); });
  }
  std::string ServerDir() const { return dir_ + "/127.0.0.1"; }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // One line into a FIFO ii reads (`where`: "" for the server, else a channel or nick).
  bool Say(const std::string& where, const std::string& text) {
    const std::string fifo = (where.empty() ? ServerDir() : ServerDir() + "/" + where) + "/in";
    int fd = -1;
    WaitUntil([&] {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      return fd >= 0;
    });
    if (fd < 0) return false;
    const std::string line = text + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
  }
  std::string Heard(const std::string& where) const {
    return Slurp((where.empty() ? ServerDir() : ServerDir() + "/" + where) + "/out");
  }
  bool WaitHeard(const std::string& where, const std::string& text, int timeoutMs = kWaitMs) const {
    if (WaitUntil([&] { return Heard(where).find(text) != npos; }, timeoutMs)) return true;
    std::printf("waiting to hear \"%s\" in %s: gave up after %d ms; heard:\n%s\n",
                Escaped(text).c_str(), where.empty() ? "the server" : where.c_str(), timeoutMs,
                Heard(where).c_str());
    return false;
  }

 private:
  std::string dir_, nick_;
  DoorLaunch launch_;
  DoorProcess process_;
};

// Certificates of the test's own, made with the openssl tool.
class TestCertificates {
 public:
  explicit TestCertificates(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
  }
  std::string Path(const std::string& name, const std::string& kind) const {
    return dir_ + "/" + name + "." + kind;
  }
  bool MakeAuthority(const std::string& ca) {
    return Run("openssl req -x509 " + NewKey(ca) + " -days 2 -subj '/CN=" + ca + "' -out " +
               Path(ca, "pem"));
  }
  // A server's certificate for `altNames` ("IP:127.0.0.1,DNS:localhost"), signed by `ca`.
  bool Issue(const std::string& name, const std::string& altNames, const std::string& ca) {
    std::ofstream(Path(name, "ext")) << "subjectAltName=" << altNames << "\n";
    return Run("openssl req " + NewKey(name) + " -subj '/CN=" + name + "' -out " +
               Path(name, "csr")) &&
           Run("openssl x509 -req -days 2 -in " + Path(name, "csr") + " -CA " + Path(ca, "pem") +
               " -CAkey " + Path(ca, "key") + " -CAcreateserial -extfile " + Path(name, "ext") +
               " -out " + Path(name, "pem"));
  }
  bool MakeDhParams() {
    return Run("openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " +
               Path("dh", "pem"));
  }
  std::string Log() const { return Slurp(dir_ + "/openssl.log"); }

 private:
  std::string NewKey(const std::string& name) const {
    return "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + Path(name, "key");
  }
  bool Run(const std::string& command) const {
    return std::system((command + " >>" + dir_ + "/openssl.log 2>&1").c_str()) == 0;
  }
  std::string dir_;
};

class IrcLink {
 public:
  IrcLink(TestBoard& board, const std::string& nick, int port, const std::string& extra = "")
      : path_(board.Dir() + "link.cfg"), log_(board.Dir() + "LINK.LOG") {
    std::ofstream(path_) << "ra_directory = " << board.Dir()
                         << "\nchat_directory = " << board.ChatDir()
                         << "\nexchange_type = 0\nserver = 127.0.0.1:" << port
                         << "\nnick = " << nick << "\nlog_file = " << log_
                         << "\nirc_channel = #retro\nnode = 9\nname = IRC #retro\n"
                         << extra;
    // A password in the settings is refused unless only the owner may read them.
    ::chmod(path_.c_str(), 0600);
    launch_.Binary = TVXLINK_BIN;
    launch_.Args = {path_};
    launch_.WorkDir = board.Dir();
  }
  bool Start() { return Launch() && WaitLog("Joined #retro"); }
  // Started, whether or not IRC lets it in.
  bool Launch() { return process_.Start(launch_); }
  void Env(const std::string& name, const std::string& value) {
    launch_.Env.push_back({name, value});
  }
  std::string Log() const { return Slurp(log_); }
  bool WaitLog(const std::string& text, int timeoutMs = kWaitMs) const {
    if (WaitUntil([&] { return Log().find(text) != npos; }, timeoutMs)) return true;
    std::printf("waiting for \"%s\" in the link's log: gave up after %d ms; the log:\n%s\n",
                Escaped(text).c_str(), timeoutMs, Log().c_str());
    return false;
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
    dir_ = "/tmp/tvx-irc-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    one_ = std::make_unique<IrcServer>(dir_ + "/irc1", "irc1.test");
    two_ = std::make_unique<IrcServer>(dir_ + "/irc2", "irc2.test");
    one_->Peer("irc2.test", two_->Port, false);
    two_->Peer("irc1.test", one_->Port, true);
    Configure();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(one_->Start()) << one_->Log();
    ASSERT_TRUE(two_->Start()) << two_->Log();
    ASSERT_TRUE(WaitUntil(
        [&] { return one_->Log().find("Synchronization with \"irc2.test\" done") != npos; }, 20000))
        << one_->Log() << two_->Log();
  }
  // Before the servers start.
  virtual void Configure() {}
  void TearDown() override {
    links_.clear();
    user_.reset();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  // Board A's link on server one, board B's on server two, the IRC user on server one.
  void StartLinks(const std::string& extraA = "", const std::string& extraB = "", int portA = -1) {
    links_.push_back(
        std::make_unique<IrcLink>(a_, "boardA", portA < 0 ? one_->Port : portA, extraA));
    links_.push_back(std::make_unique<IrcLink>(b_, "boardB", two_->Port, extraB));
    for (auto& link : links_) ASSERT_TRUE(link->Start()) << link->Log();
    user_ = std::make_unique<IrcUser>(dir_ + "/ii", "annie", one_->Port);
    ASSERT_TRUE(user_->Start());
    ASSERT_TRUE(user_->Say("", "/j #retro"));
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
  EXPECT_TRUE(user_->WaitHeard("#retro", "<boardA> <ANN ONE> hello from board A"))
      << user_->Heard("#retro");
  // Only reading like a page for yak, a caller's line is chat like any other.
  ann->Type("x has requested you to yak, type /Y,3\r");
  EXPECT_TRUE(
      user_->WaitHeard("#retro", "<boardA> <ANN ONE> x has requested you to yak, type /Y,3"))
      << user_->Heard("#retro") << links_[0]->Log();

  size_t annMark = ann->Line.Mark();
  bob->Type("caf\x82 from B\r");  // a PC character goes out as UTF-8 and comes back as itself
  EXPECT_NE(ann->Line.WaitFor("(9:BOB TWO@boardB) caf", annMark), npos) << ann->Line.Text();
  EXPECT_TRUE(user_->WaitHeard("#retro", "<BOB TWO> caf\xC3\xA9 from B")) << user_->Heard("#retro");

  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ASSERT_TRUE(user_->Say("#retro", "hi boards"));
  EXPECT_NE(ann->Line.WaitFor("(9:annie) hi boards", annMark), npos) << ann->Line.Text();
  EXPECT_NE(bob->Line.WaitFor("(9:annie) hi boards", bobMark), npos) << bob->Line.Text();
  ASSERT_TRUE(user_->Say("",
                         "/PRIVMSG #retro :\x01"
                         "ACTION waves\x01"));
  EXPECT_NE(bob->Line.WaitFor("* annie waves", bobMark), npos) << bob->Line.Text();

  // Nothing came back: each line once on each side, and never to the one who said it.
  // A last line from each of the three goes every way a loop would, after anything
  // looped of the lines before (each link keeps its order), so once all are in, any
  // repeat would be in too.
  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ann->Type("last from A\r");
  bob->Type("last from B\r");
  ASSERT_TRUE(user_->Say("#retro", "last from annie"));
  EXPECT_NE(bob->Line.WaitFor("(9:ANN ONE@boardA) last from A", bobMark), npos);
  EXPECT_NE(bob->Line.WaitFor("(9:annie) last from annie", bobMark), npos);
  EXPECT_NE(ann->Line.WaitFor("(9:BOB TWO@boardB) last from B", annMark), npos);
  EXPECT_NE(ann->Line.WaitFor("(9:annie) last from annie", annMark), npos);
  EXPECT_TRUE(user_->WaitHeard("#retro", "<ANN ONE> last from A")) << user_->Heard("#retro");
  EXPECT_TRUE(user_->WaitHeard("#retro", "<BOB TWO> last from B")) << user_->Heard("#retro");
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
  const Bytes record = a_.ChatRecordBytes(9);
  ASSERT_EQ(record.size(), 12u);
  EXPECT_EQ(record[0], 0);
  EXPECT_NE(ann->Line.WaitFor("(9:IRC #retro) Leaving..."), npos);
}

// A caller's /me goes to IRC as a CTCP ACTION and shows on the other board as that
// caller's action; an IRC user's action shows on both boards as "* nick text".
TEST_F(LinkedBoards, ActionsCrossBothWaysAsCtcpAction) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  if (HasFailure()) return;
  auto rowsOf = [](Node& node, size_t mark) { return SplitLines(node.Line.Text().substr(mark)); };
  auto hasRow = [](const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  size_t bobMark = bob->Line.Mark();
  ann->Type("/me waves from board A\r");
  EXPECT_TRUE(user_->WaitHeard("#retro",
                               "\x01"
                               "ACTION <ANN ONE> waves from board A\x01"))
      << Escaped(user_->Heard("#retro"));
  ASSERT_NE(bob->Line.WaitFor("* ANN ONE@boardA waves from board A", bobMark), npos)
      << bob->Line.Text();
  EXPECT_TRUE(hasRow(rowsOf(*bob, bobMark), "* ANN ONE@boardA waves from board A"))
      << bob->Line.Text().substr(bobMark);

  size_t annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ASSERT_TRUE(user_->Say("",
                         "/PRIVMSG #retro :\x01"
                         "ACTION dances\x01"));
  ASSERT_NE(ann->Line.WaitFor("* annie dances", annMark), npos) << ann->Line.Text();
  ASSERT_NE(bob->Line.WaitFor("* annie dances", bobMark), npos) << bob->Line.Text();
  EXPECT_TRUE(hasRow(rowsOf(*ann, annMark), "* annie dances")) << ann->Line.Text().substr(annMark);
  EXPECT_TRUE(hasRow(rowsOf(*bob, bobMark), "* annie dances")) << bob->Line.Text().substr(bobMark);
  // Board B's caller's action back to board A, and nothing loops.
  annMark = ann->Line.Mark();
  bob->Type("/me nods\r");
  ASSERT_NE(ann->Line.WaitFor("* BOB TWO@boardB nods", annMark), npos) << ann->Line.Text();
  EXPECT_TRUE(ann->WaitMailShown());
  EXPECT_TRUE(bob->WaitMailShown());
  EXPECT_EQ(CountOf(bob->Line.Text(), "nods"), 1u) << bob->Line.Text();  // the typed line
  EXPECT_EQ(CountOf(ann->Line.Text(), "dances"), 1u);
}

// Lines from the linked IRC channel are the channel's own: a caller who enters later
// reads them among its last lines, actions included.
TEST_F(LinkedBoards, IrcLinesAreKeptForCallersWhoEnterLater) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  size_t mark = ann->Line.Mark();
  ASSERT_TRUE(user_->Say("#retro", "kept from irc"));
  ASSERT_TRUE(user_->Say("",
                         "/PRIVMSG #retro :\x01"
                         "ACTION kept waving\x01"));
  ASSERT_NE(ann->Line.WaitFor("* annie kept waving", mark), npos) << ann->Line.Text();
  auto cal = StartCaller(a_, 2, "CAL TWO");
  if (HasFailure()) return;
  EXPECT_TRUE(cal->Line.WaitForInOrder({"] (9:annie) kept from irc\r\n", "] * annie kept waving"}))
      << cal->Line.Text();
}

TEST_F(LinkedBoards, HostileIrcTextArrivesDefusedAndCut) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  size_t mark = ann->Line.Mark();
  const std::string raw = ann->Line.Raw();
  const size_t rawMark = raw.size();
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
  // Not UTF-8 (the \xFF): read as Latin-1, whose \xC3 the PC lacks.
  EXPECT_NE(text.find("(9:annie) ?[2J?]0;owned?red bold \x98"
                      "A( zzz"),
            npos)
      << Escaped(text);
  // Wrapped as the door wraps its callers' lines: each piece, name and all, on one row of
  // the 80-column screen.
  size_t pieces = 0;
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind("(9:annie)", 0) != 0) continue;
    ++pieces;
    EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_GE(pieces, 5u) << text;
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

// A board whose nodes chat through common memory: the link's node takes an area in the
// pool like a door's, and lines cross both ways.
TEST_F(LinkedBoards, ALinkOnCommonMemoryCarriesLinesBothWays) {
  const std::string pool = "/tvx-e2e-link-" + std::to_string(::getpid());
  struct PoolGone {
    std::string Name;
    ~PoolGone() { ::shm_unlink(Name.c_str()); }
  } gone{pool};
  a_.Files.Chat.ExchangeType = 3;
  ASSERT_TRUE(a_.Write());
  links_.push_back(std::make_unique<IrcLink>(a_, "boardA", one_->Port, "exchange_type = 3\n"));
  links_.back()->Env("TOLVEX_COMMON", pool);
  ASSERT_TRUE(links_.back()->Start()) << links_.back()->Log();
  user_ = std::make_unique<IrcUser>(dir_ + "/ii", "annie", one_->Port);
  ASSERT_TRUE(user_->Start());
  ASSERT_TRUE(user_->Say("", "/j #retro"));
  ASSERT_TRUE(user_->WaitHeard("#retro", "annie"));
  NodeOptions options;
  options.Env = {{"TOLVEX_COMMON", pool}};
  auto ann = StartCaller(a_, 1, "ANN ONE", options);
  // The link's node has an area, published in CHAT.REC as a door's is.
  const Bytes record = a_.ChatRecordBytes(9);
  ASSERT_EQ(record.size(), ChatRecord::kSize);
  EXPECT_NE(record[8] | record[9] | record[10] | record[11], 0);
  ann->Type("hello through the pool\r");
  EXPECT_TRUE(user_->WaitHeard("#retro", "<ANN ONE> hello through the pool"))
      << user_->Heard("#retro");
  const size_t mark = ann->Line.Mark();
  ASSERT_TRUE(user_->Say("#retro", "hi pool"));
  EXPECT_NE(ann->Line.WaitFor("(9:annie) hi pool", mark), npos) << ann->Line.Text();
}

// As an IRC client: CTCP VERSION and PING answered, other CTCP never shown on the boards,
// text that is not UTF-8 read as Latin-1, and a private message to a nick not on IRC told.
TEST_F(LinkedBoards, TheLinkBehavesAsAnIrcClientDoes) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  size_t mark = ann->Line.Mark();
  ASSERT_TRUE(user_->Say("", "/PRIVMSG boardA :\x01VERSION\x01"));
  ASSERT_TRUE(user_->Say("", "/PRIVMSG boardA :\x01PING 4242\x01"));
  ASSERT_TRUE(user_->Say("", "/PRIVMSG #retro :\x01TIME\x01"));
  ASSERT_TRUE(user_->Say("", "/PRIVMSG #retro :\x01VERSION\x01"));
  ASSERT_TRUE(user_->Say("#retro", "caf\xE9 cr\xE8me"));
  EXPECT_NE(ann->Line.WaitFor("(9:annie) caf\x82 cr\x8A"
                              "me",
                              mark),
            npos)
      << Escaped(ann->Line.Text().substr(mark));
  auto heardAnywhere = [&](const std::string& text) {
    return WaitUntil([&] {
      return user_->Heard("").find(text) != npos || user_->Heard("boarda").find(text) != npos;
    });
  };
  EXPECT_TRUE(heardAnywhere("VERSION tvxlink ")) << user_->Heard("") << user_->Heard("boarda");
  EXPECT_TRUE(heardAnywhere("PING 4242")) << user_->Heard("") << user_->Heard("boarda");
  const std::string shown = ann->Line.Text().substr(mark);
  EXPECT_EQ(shown.find("TIME"), npos) << Escaped(shown);
  EXPECT_EQ(shown.find("VERSION"), npos) << Escaped(shown);

  mark = ann->Line.Mark();
  ann->Type("/s,9 nobody are you there\r");
  EXPECT_NE(ann->Line.WaitFor("No one is on IRC as nobody", mark), npos) << ann->Line.Text();
}

// A nick clash: the link goes by another nick, and takes its own back once it is free.
TEST_F(LinkedBoards, AfterANickClashTheLinkTakesItsNickBack) {
  auto holder = std::make_unique<IrcUser>(dir_ + "/holder", "boardA", one_->Port);
  ASSERT_TRUE(holder->Start());
  ASSERT_TRUE(holder->Say("", "/j #retro"));
  ASSERT_TRUE(holder->WaitHeard("#retro", "boardA"));
  StartLinks();
  EXPECT_TRUE(links_[0]->WaitLog("Connected to IRC as boardA1")) << links_[0]->Log();
  holder.reset();  // its QUIT frees the nick
  EXPECT_TRUE(links_[0]->WaitLog("Took back the nick boardA")) << links_[0]->Log();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  ann->Type("/s,9 annie back as myself\r");
  EXPECT_TRUE(user_->WaitHeard("boarda", "<ANN ONE> back as myself")) << user_->Heard("boarda");
}

TEST_F(LinkedBoards, APrivateMessageWrittenWhileTheLinkIsDownCarriesTheTextAlone) {
  StartLinks();
  auto bob = StartCaller(b_, 2, "BOB TWO");
  size_t mark = bob->Line.Mark();
  two_->Kill();
  ASSERT_NE(bob->Line.WaitFor("IRC link is down", mark), npos) << bob->Line.Text();
  // As the door writes it when it takes the link's line for one outside the door: with
  // the ending telling the caller how to get back.
  std::ofstream(b_.Dir() + "NODE09.RA", std::ios::app | std::ios::binary) << PrivateNoticeLine(
      {2, "BOB TWO", std::string("annie written while down") + kInDoorNoticeEnding});
  ASSERT_TRUE(two_->Start()) << two_->Log();
  ASSERT_TRUE(user_->WaitHeard("boardb", "<BOB TWO> written while down", 90000))
      << user_->Heard("boardb") << links_[1]->Log();
  ASSERT_TRUE(user_->WaitHeard("boardb", "\n", 1000));
  const std::string heard = user_->Heard("boardb");
  const std::string line = heard.substr(heard.find("<BOB TWO>"));
  EXPECT_EQ(line.substr(0, line.find('\n')), "<BOB TWO> written while down") << heard;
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
  StartLinks("send_burst = 5\nsend_rate = 5\nqueue_lines = 40\n");
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  size_t mark = bob->Line.Mark();
  std::string burst;
  for (int i = 1; i <= 1000; ++i) burst += "line " + std::to_string(i) + "\r";
  ann->Type(burst);
  EXPECT_NE(bob->Line.WaitFor("(9:ANN ONE@boardA) line 1000", mark, 120000), npos)
      << links_[0]->Log();
  // In order, each at most once.
  const std::string text = bob->Line.Text().substr(mark);
  std::regex pattern(R"(\(9:ANN ONE@boardA\) line (\d+))");
  int last = 0, count = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    const int n = std::stoi((*it)[1]);
    EXPECT_GT(n, last);
    last = n;
    ++count;
  }
  EXPECT_GE(count, 40);
  // One log line with the count once the queue has caught up, and the caller told once.
  ASSERT_TRUE(links_[0]->WaitLog("dropped")) << links_[0]->Log();
  EXPECT_EQ(CountOf(links_[0]->Log(), "dropped"), 1u) << links_[0]->Log();
  std::smatch dropped;
  const std::string log = links_[0]->Log();
  ASSERT_TRUE(std::regex_search(log, dropped, std::regex(R"((\d+) line\(s\) for IRC dropped)")));
  EXPECT_LE(std::stoi(dropped[1]), 1000 - count) << log;
  EXPECT_NE(ann->Line.WaitFor("some of yours were not sent"), npos) << ann->Line.Text();
  EXPECT_EQ(CountOf(ann->Line.Text(), "were not sent"), 1u) << ann->Line.Text();
  EXPECT_EQ(links_[0]->Log().find("Disconnected"), npos) << links_[0]->Log();
  EXPECT_EQ(CountOf(links_[0]->Log(), "Connected to IRC"), 1u);
}

// Server one takes TLS with a certificate for its address, server two with one for
// another name, both from the board's own authority.
class TlsLinkedBoards : public LinkedBoards {
 protected:
  void Configure() override {
    if (!Have("/usr/bin/openssl"))
      GTEST_SKIP() << "the openssl tool is needed (scripts/install-deps.sh)";
    certs_ = std::make_unique<TestCertificates>(dir_ + "/certs");
    ASSERT_TRUE(certs_->MakeAuthority("board-ca") && certs_->MakeAuthority("stranger-ca") &&
                certs_->MakeDhParams() &&
                certs_->Issue("irc1", "IP:127.0.0.1,DNS:localhost", "board-ca") &&
                certs_->Issue("irc2", "DNS:elsewhere.test", "board-ca"))
        << certs_->Log();
    one_->Tls(certs_->Path("irc1", "pem"), certs_->Path("irc1", "key"), certs_->Path("dh", "pem"));
    two_->Tls(certs_->Path("irc2", "pem"), certs_->Path("irc2", "key"), certs_->Path("dh", "pem"));
  }
  std::string TrustOnly(const std::string& ca) const {
    return "tls = yes\nca_file = " + certs_->Path(ca, "pem") + "\n";
  }
  std::unique_ptr<TestCertificates> certs_;
};

TEST_F(TlsLinkedBoards, ALinkOverTlsCarriesLinesBothWays) {
  StartLinks(TrustOnly("board-ca"), "", one_->TlsPort);
  EXPECT_NE(
      links_[0]->Log().find("Connecting to 127.0.0.1:" + std::to_string(one_->TlsPort) + " (TLS)"),
      npos)
      << links_[0]->Log();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  size_t bobMark = bob->Line.Mark();
  ann->Type("sealed from A\r");
  EXPECT_NE(bob->Line.WaitFor("(9:ANN ONE@boardA) sealed from A", bobMark), npos)
      << bob->Line.Text();
  EXPECT_TRUE(user_->WaitHeard("#retro", "<boardA> <ANN ONE> sealed from A"))
      << user_->Heard("#retro");
  size_t annMark = ann->Line.Mark();
  bob->Type("and back to A\r");
  EXPECT_NE(ann->Line.WaitFor("(9:BOB TWO@boardB) and back to A", annMark), npos)
      << ann->Line.Text();
  ASSERT_TRUE(user_->Say("#retro", "from the clear side"));
  EXPECT_NE(ann->Line.WaitFor("(9:annie) from the clear side", annMark), npos) << ann->Line.Text();
}

TEST_F(TlsLinkedBoards, ACertificateForAnotherNameOrFromAnotherAuthorityIsRefusedAndTriedAgain) {
  struct Case {
    const char* what;
    int port;
    const char* trusted;
    const char* why;
  };
  const Case cases[] = {
      {"a certificate for another name", two_->TlsPort, "board-ca", "IP address mismatch"},
      {"an authority the link does not trust", one_->TlsPort, "stranger-ca",
       "unable to get local issuer"},
  };
  auto ann = StartCaller(a_, 1, "ANN ONE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(a_.Dir() + "LINK.LOG");
    IrcLink link(a_, "boardA", c.port, TrustOnly(c.trusted));
    size_t mark = ann->Line.Mark();
    ASSERT_TRUE(link.Launch());
    const std::string refused = "Cannot reach IRC: 127.0.0.1: certificate not trusted: ";
    // Refused, and tried again after a pause.
    EXPECT_TRUE(WaitUntil([&] { return CountOf(link.Log(), refused) >= 2; }, 3 * kWaitMs))
        << link.Log();
    EXPECT_NE(link.Log().find(refused + c.why), npos) << link.Log();
    EXPECT_EQ(link.Log().find("Connected to IRC"), npos) << link.Log();
    // The link stays on the board and says once that it is down; the door goes on.
    EXPECT_NE(ann->Line.WaitFor("(9:IRC #retro) IRC link is down: lines wait for it", mark), npos)
        << ann->Line.Text();
    EXPECT_TRUE(link.Process().Running());
    EXPECT_EQ(ReadUserOn(a_.UserOnPath())[8].Name, "IRC #retro");
    ann->Type("/w\r");
    EXPECT_NE(ann->Line.WaitFor("IRC #retro", ann->Line.Mark()), npos) << ann->Line.Text();
    link.Process().Signal(SIGTERM);
    EXPECT_EQ(link.Process().WaitExit(), 0);
    EXPECT_EQ(CountOf(ann->Line.Text().substr(mark), "IRC link is down"), 1u);
  }
}

// Server one asks every client for a password.
class PasswordLinkedBoards : public LinkedBoards {
 protected:
  void Configure() override { one_->Global = "Password = open sesame\n"; }
};

TEST_F(PasswordLinkedBoards, TheRightServerPasswordGetsInAndAWrongOneIsLoggedAsRefused) {
  IrcLink good(a_, "boardA", one_->Port, "password = open sesame\n");
  ASSERT_TRUE(good.Start()) << good.Log();
  IrcLink wrong(b_, "boardB", one_->Port, "password = open sesame!\n");
  ASSERT_TRUE(wrong.Launch());
  EXPECT_TRUE(wrong.WaitLog("The server refused the login: Access denied: Bad password?"))
      << wrong.Log();
  EXPECT_EQ(wrong.Log().find("Connected to IRC"), npos) << wrong.Log();
  // The one that got in carries lines.
  auto ann = StartCaller(a_, 1, "ANN ONE");
  IrcUser user(dir_ + "/ii", "annie", two_->Port);
  ASSERT_TRUE(user.Start());
  ASSERT_TRUE(user.Say("", "/j #retro"));
  ASSERT_TRUE(user.WaitHeard("#retro", "annie"));
  ann->Type("behind a password\r");
  EXPECT_TRUE(user.WaitHeard("#retro", "<ANN ONE> behind a password")) << user.Heard("#retro");
}

// The server's name is looked up while the link goes on: a resolver that never answers
// holds up neither the board's traffic nor a stop.
TEST(IrcLinkLookup, ANameLookupThatNeverAnswersHoldsUpNeitherTheBoardNorAStop) {
  TestBoard board;
  const std::string mark = board.Dir() + "lookup-began";
  IrcLink link(board, "boardA", 6667, "");
  {
    // The settings' server line, pointed at a name whose lookup never ends.
    const std::string path = board.Dir() + "link.cfg";
    std::string text = Slurp(path);
    text.replace(text.find("server = 127.0.0.1:6667"), 23, "server = irc.blocked.test:6667");
    std::ofstream(path) << text;
  }
  link.Env("LD_PRELOAD", BLOCKING_LOOKUP_LIB);
  link.Env("TVX_LOOKUP_MARK", mark);
  // A sanitizer build wants its runtime first; the preloaded resolver comes before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  link.Env("ASAN_OPTIONS",
           (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
  auto ann = StartCaller(board, 1, "ANN ONE");
  size_t mark0 = ann->Line.Mark();
  ASSERT_TRUE(link.Launch());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(mark); }))
      << link.Log() << link.Process().Stderr();
  ASSERT_NE(ann->Line.WaitFor("(9:IRC #retro) Entering..", mark0), npos) << ann->Line.Text();
  // The link answers the board while the lookup hangs: a /s to it without text gets its usage.
  ann->Type("/s,9 annie\r");
  EXPECT_NE(ann->Line.WaitFor("To reach an IRC user: /s,9 <nick> <text>", mark0), npos)
      << ann->Line.Text();
  link.Process().Signal(SIGTERM);
  EXPECT_EQ(link.Process().WaitExit(), 0) << link.Log();
  EXPECT_EQ(ReadUserOn(board.UserOnPath())[8].Name, "");
  EXPECT_NE(ann->Line.WaitFor("(9:IRC #retro) Leaving...", mark0), npos) << ann->Line.Text();
}

// A caller who yaks the link's line is told it cannot yak, and gets back to the chat.
TEST(IrcLinkYak, AYakRequestToTheLinkIsAnsweredAndWhatIsTypedThereIsLetGo) {
  TestBoard board;
  IrcLink link(board, "boardA", FreePort(), "");  // no server there: the link works on meanwhile
  auto ann = StartCaller(board, 1, "ANN ONE");
  size_t mark = ann->Line.Mark();
  ASSERT_TRUE(link.Launch());
  ASSERT_NE(ann->Line.WaitFor("(9:IRC #retro) Entering..", mark), npos) << ann->Line.Text();
  ann->Type("/y,9\r");
  EXPECT_NE(ann->Line.WaitFor("Now Polling user. Please wait. ESC to quit", mark), npos)
      << ann->Line.Text();
  EXPECT_NE(ann->Line.WaitFor("This line is a link to IRC and cannot yak: press ESC", mark), npos)
      << ann->Line.Text() << link.Log();
  EXPECT_TRUE(link.WaitLog("Yak asked by line 1: told the link cannot yak")) << link.Log();
  ann->Type("typed into the void");
  // Echoed: the keys are in the link's yak mailbox, which the link then empties.
  ASSERT_NE(ann->Line.WaitFor("typed into the void", mark), npos) << ann->Line.Text();
  const std::string yakBox = board.ChatDir() + "NODE09.INT";
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(yakBox); })) << Slurp(yakBox);
  ann->Type("\x1b");
  EXPECT_NE(ann->Line.WaitFor("Back to the REAL chat :)", mark), npos) << ann->Line.Text();
  link.Process().Signal(SIGTERM);
  EXPECT_EQ(link.Process().WaitExit(), 0) << link.Log();
}

// A server of the test's own on a loopback port: it welcomes the link, then sends the lines
// `flood` makes as fast as the link takes them, reading what the link sends only when told.
class FloodServer {
 public:
  FloodServer(std::function<std::string(size_t)> flood, bool reads)
      : flood_(std::move(flood)), reads_(reads) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listen_, 4) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      Port = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FloodServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  // The flood begins on each connection once told.
  void Go() { go_ = true; }
  int Port = -1;
  std::atomic<int> Connections{0}, Ended{0};
  std::atomic<size_t> Sent{0};

 private:
  bool Ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 20) > 0;
  }
  void Serve() {
    while (!stop_) {
      if (!Ready(listen_, POLLIN)) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++Connections;
      Flood(fd);
      ::close(fd);
      ++Ended;
    }
  }
  // Until the link drops the connection or the test ends.
  void Flood(int fd) {
    std::string out = ":srv 001 boardA :Welcome\r\n:boardA!u@h JOIN :#retro\r\n";
    char sink[65536];
    for (size_t line = 0; !stop_;) {
      if (reads_ || !go_) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      }
      while (go_ && out.size() < 65536) out += flood_(line++);
      if (!Ready(fd, POLLOUT)) continue;
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        Sent += static_cast<size_t>(n);
      }
    }
  }
  std::function<std::string(size_t)> flood_;
  bool reads_;
  int listen_ = -1;
  std::atomic<bool> stop_{false}, go_{false};
  std::thread thread_;
};

size_t RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// A server that floods the link (with PINGs it never reads the answers to, or with names
// it reads along) gets a bounded share of its memory, and a stop ends the link at once.
TEST(IrcLinkFlood, AFloodingServerIsHeldToBoundedMemoryAndAStopEndsTheLinkAtOnce) {
  constexpr size_t kBoundKiB = 64 * 1024;
  const std::string pad(480, 'x');
  struct Case {
    const char* Name;
    std::function<std::string(size_t)> Flood;
    bool Reads;
  };
  const Case cases[] = {
      {"PINGs, never reading", [&](size_t) { return "PING :" + pad + "\r\n"; }, false},
      {"names, reading",
       [](size_t line) {
         std::string names;
         for (int i = 0; i < 40; ++i)
           names += " n" + std::to_string(line) + "_" + std::to_string(i);
         return ":srv 353 boardA = #retro :" + names.substr(1) + "\r\n";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestBoard board;
    FloodServer server(c.Flood, c.Reads);
    ASSERT_GT(server.Port, 0);
    IrcLink link(board, "boardA", server.Port, "");
    // The sanitizer's quarantine would hold what the link frees, which is not the link's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    link.Env("ASAN_OPTIONS", (asan != nullptr ? std::string(asan) + ":" : "") +
                                 "quarantine_size_mb=4:thread_local_quarantine_size_kb=64");
    ASSERT_TRUE(link.Launch());
    const pid_t pid = link.Process().Pid();
    ASSERT_TRUE(link.WaitLog("Joined #retro")) << link.Log();
    const size_t idleKiB = RssKiB(pid);
    server.Go();
    // A link that never reads would not be flooded: the server's count shows it read on.
    size_t peakKiB = idleKiB;
    const size_t floodBytes = c.Reads ? 64u << 20 : 16u << 20;
    const bool flooded = WaitUntil(
        [&] {
          peakKiB = std::max(peakKiB, RssKiB(pid));
          if (peakKiB > kBoundKiB) return true;
          // Never reading, the server is dropped and comes back: the link is flooded again.
          return c.Reads ? server.Sent >= floodBytes : server.Connections >= 2;
        },
        60000);
    EXPECT_TRUE(flooded) << server.Sent << " bytes sent\n" << link.Log();
    EXPECT_LT(peakKiB, kBoundKiB) << "idle " << idleKiB << " KiB";
    std::printf("[ %s: idle %zu KiB, peak %zu KiB over %zu bytes sent ]\n", c.Name, idleKiB,
                peakKiB, server.Sent.load());
    if (!c.Reads) {
      EXPECT_NE(link.Log().find("the server takes nothing of what is sent"), npos) << link.Log();
      // Flooded again on the new connection when the stop comes.
      const size_t sent = server.Sent;
      EXPECT_TRUE(WaitUntil([&] { return server.Sent > sent + (1u << 20); })) << link.Log();
    }
    const auto stopAt = std::chrono::steady_clock::now();
    link.Process().Signal(SIGTERM);
    EXPECT_EQ(link.Process().WaitExit(), 0) << link.Log();
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - stopAt)
                            .count();
    std::printf("[ %s: stopped in %lld ms ]\n", c.Name, static_cast<long long>(stopMs));
    EXPECT_LT(stopMs, 3000) << link.Log();
  }
}

// A link killed outright leaves its board line; when a caller's start has cleared its
// chat record, mend still clears the line the link wrote, and never one the BBS wrote.
TEST(IrcLinkKilled, TheNextStartClearsTheBoardLineALinkWroteItself) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  // A door on a line the BBS wrote, killed as well.
  {
    Node bob(board, 2);
    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(bob.WaitGreeting()) << bob.Line.Text() << bob.Door.Stderr();
    bob.Door.Signal(SIGKILL);
    ASSERT_EQ(bob.Door.WaitExit(), 128 + SIGKILL);
  }
  IrcLink link(board, "boardA", FreePort(), "");  // no server: the node is on the board anyway
  ASSERT_TRUE(link.Launch());
  ASSERT_TRUE(link.WaitLog("Node 09 is IRC #retro")) << link.Log();
  link.Process().Signal(SIGKILL);
  ASSERT_EQ(link.Process().WaitExit(), 128 + SIGKILL);
  ASSERT_EQ(ReadUserOn(board.UserOnPath())[8].Name, "IRC #retro");

  // A caller's start clears the dead nodes' chat records, and the board line the link
  // wrote itself; the line the BBS wrote for the killed door is the BBS's.
  auto ann = StartCaller(board, 1, "ANN ONE");
  ASSERT_EQ(board.ChatRecordBytes(9), Bytes(ChatRecord::kSize, 0));
  ASSERT_EQ(board.ChatRecordBytes(2), Bytes(ChatRecord::kSize, 0));
  EXPECT_EQ(board.UserOnRecordBytes(9), Bytes(UserOnRecord::kSize, 0));
  EXPECT_EQ(ReadUserOn(board.UserOnPath())[1].Name, "BOB TWO");
  std::string out;
  ASSERT_TRUE(RunProgram({TVXBOARD_BIN, "mend", board.Dir()}, &out, kWaitMs));
  EXPECT_EQ(out, "nothing to mend\n");
  EXPECT_EQ(ann->Quit(), 0);
}

// A topic set on IRC becomes the linked board channel's on both boards; one a caller sets on
// a board goes to IRC and on to the other board.
TEST_F(LinkedBoards, TopicsFollowTheIrcChannelBothWays) {
  StartLinks();
  auto ann = StartCaller(a_, 1, "ANN ONE");
  auto bob = StartCaller(b_, 2, "BOB TWO");
  if (HasFailure()) return;
  size_t annMark = ann->Line.Mark(), bobMark = bob->Line.Mark();
  ASSERT_TRUE(user_->Say("", "/TOPIC #retro :\x02Retro\x02 games caf\xC3\xA9"));
  EXPECT_NE(ann->Line.WaitFor("(9:annie) Topic: Retro games caf\x82", annMark), npos)
      << ann->Line.Text().substr(annMark);
  EXPECT_NE(bob->Line.WaitFor("(9:annie) Topic: Retro games caf\x82", bobMark), npos)
      << bob->Line.Text().substr(bobMark);
  ann->Type("/topic\r");
  EXPECT_TRUE(
      ann->Line.WaitForInOrder({"Topic: Retro games caf\x82\r\n", "Set by annie\r\n"}, annMark))
      << ann->Line.Text().substr(annMark);

  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  bob->Type("/topic From board B \x82\r");
  EXPECT_NE(bob->Line.WaitFor("Topic set on channel 1", bobMark), npos);
  EXPECT_TRUE(user_->WaitHeard("#retro", "-!- boardB changed topic to \"From board B \xC3\xA9\""))
      << user_->Heard("#retro");
  EXPECT_NE(ann->Line.WaitFor("(9:boardB) Topic: From board B \x82", annMark), npos)
      << ann->Line.Text().substr(annMark);
  ann->Type("/topic\r");
  EXPECT_NE(ann->Line.WaitFor("Topic: From board B \x82\r\n", annMark), npos);
  EXPECT_TRUE(links_[1]->WaitLog("Topic of #retro set from board channel 1")) << links_[1]->Log();
  // Carried once: the link that set it does not take IRC's echo for a new topic.
  EXPECT_TRUE(bob->WaitMailShown());
  EXPECT_EQ(CountOf(bob->Line.Text().substr(bobMark), "Topic: From board B"), 0u)
      << bob->Line.Text().substr(bobMark);
  EXPECT_EQ(ann->Quit(), 0);
  EXPECT_EQ(bob->Quit(), 0);
}

}  // namespace
}  // namespace tvx::e2e
