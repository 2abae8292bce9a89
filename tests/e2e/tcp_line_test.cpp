// A caller's line reached by connecting to the board's server on this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/shared_file.h"
#include "records/chat_record.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;

DoorLaunch TcpLaunch(TestBoard& board, const std::string& where) {
  DoorLaunch launch;
  launch.Binary = TOLVEX_BIN;
  launch.Args = {"1"};
  launch.WorkDir = board.NodeDir(1);
  launch.Env = {{"RA", board.Dir()}, {"TOLVEX_CONSOLE", "none"}, {"TOLVEX_FOSSIL", "tcp:" + where}};
  return launch;
}

// A port on this machine where nothing listens: bound, so that nobody else takes it.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

TEST(TcpLine, ALineThatCannotConnectLogsWhy) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN LEE")));
  RefusingPort refusing;
  ASSERT_GT(refusing.Port(), 0);
  const std::string where = "127.0.0.1:" + std::to_string(refusing.Port());
  const struct {
    std::string Where, Why;
  } cases[] = {
      {where, "Connection refused"},
      {"8.8.8.8:23", "not an address on this machine"},
      {"127.0.0.1", "not HOST:PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Where);
    ::unlink(board.LogPath().c_str());
    DoorProcess door;
    ASSERT_TRUE(door.Start(TcpLaunch(board, c.Where)));
    EXPECT_EQ(door.WaitExit(), 1);
    const std::string line = "! [0-9:]+ Error Initialising Fossil \\(tcp:" +
                             std::regex_replace(c.Where, std::regex("\\."), "\\.") + ": " + c.Why +
                             "\\)\r\n";
    EXPECT_TRUE(std::regex_search(board.Log(), std::regex(line))) << board.Log();
  }
}

// A resolver that never answers does not hold up a stop: the session ends as it
// ends for a stop at any other moment.
TEST(TcpLine, ANameLookupAnswersAStopAtOnce) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN LEE")));
  DoorLaunch launch = TcpLaunch(board, "board.blocked.test:2323");
  const std::string mark = board.Dir() + "lookup-begun";
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.Env.push_back({"LD_PRELOAD", BLOCKING_LOOKUP_LIB});
  launch.Env.push_back({"TVX_LOOKUP_MARK", mark});
  // A sanitizer build wants its runtime first; the preloaded resolver comes before it.
  launch.Env.push_back({"ASAN_OPTIONS", (asan != nullptr ? std::string(asan) + ":" : "") +
                                            "verify_asan_link_order=0"});
  DoorProcess door;
  ASSERT_TRUE(door.Start(launch));
  bool begun = false;
  for (int i = 0; i < kWaitMs / 50 && !begun; ++i) {
    begun = FileExists(mark);
    if (!begun) SleepMs(50);
  }
  ASSERT_TRUE(begun) << door.Stderr();
  door.Signal(SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0) << board.Log();
  EXPECT_EQ(board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
  EXPECT_NE(board.Log().find("User logged off the chat server"), npos) << board.Log();
}

}  // namespace
}  // namespace tvx::e2e
