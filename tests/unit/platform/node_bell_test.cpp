#include "platform/node_bell.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/wait_input.h"

namespace tvx {
namespace {

constexpr uid_t kStranger = 65534;

// Each test its own board directory, so runs side by side never share a bell.
class NodeBellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvx-bell-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    board_ = name;
    ASSERT_EQ(chmod(board_.c_str(), 0755), 0);
    bells_ = board_ + "/TVXBELL";
  }
  void TearDown() override { std::filesystem::remove_all(board_); }

  // Runs body as another user in a child; its exit code.
  static int AsStranger(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(90);
      _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::string board_, bells_;
};

TEST_F(NodeBellTest, ARingWakesTheNodeItNamesAndNoOther) {
  NodeBell three, five, sender;
  ASSERT_TRUE(three.Open(bells_)) << three.FailureText();
  struct stat st;
  ASSERT_EQ(stat(bells_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(three.Listen(3));
  ASSERT_TRUE(five.Open(bells_));
  ASSERT_TRUE(five.Listen(5));
  ASSERT_TRUE(sender.Open(bells_));
  EXPECT_FALSE(sender.Listen(0));  // not a node: rings others only
  EXPECT_FALSE(sender.Listening());

  EXPECT_EQ(WaitForInput({three.PollFd(), five.PollFd()}, 0), 0u);
  for (int i = 0; i < 3; ++i) sender.Ring(3);
  EXPECT_EQ(WaitForInput({three.PollFd(), five.PollFd()}, 10000), 1u);
  EXPECT_TRUE(three.TakeRings());   // all three at once
  EXPECT_FALSE(three.TakeRings());  // and taken
  EXPECT_FALSE(five.TakeRings());

  sender.Ring(7);    // nobody listens
  sender.Ring(100);  // no such node
  NodeBell otherBoard;
  ASSERT_TRUE(otherBoard.Open(board_ + "/other"));
  ASSERT_TRUE(otherBoard.Listen(3));
  EXPECT_FALSE(otherBoard.TakeRings());
}

// A directory too deep for a socket address still rings, through its descriptor.
TEST_F(NodeBellTest, ADeepBoardDirectoryKeepsTheNodesApart) {
  std::string deep = board_;
  while (deep.size() < 150) deep += "/" + std::string(30, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  NodeBell three, five, sender;
  ASSERT_TRUE(three.Open(deep + "/TVXBELL"));
  ASSERT_TRUE(three.Listen(3));
  ASSERT_TRUE(five.Open(deep + "/TVXBELL"));
  ASSERT_TRUE(five.Listen(5));
  ASSERT_TRUE(sender.Open(deep + "/TVXBELL"));
  sender.Ring(5);
  EXPECT_EQ(WaitForInput({three.PollFd(), five.PollFd()}, 10000), 2u);
  EXPECT_TRUE(five.TakeRings());
  EXPECT_FALSE(three.TakeRings());
}

TEST_F(NodeBellTest, ANodeNumberIsHeardByOneListenerAtATimeAndADeadOnesIsTaken) {
  NodeBell first, second;
  ASSERT_TRUE(first.Open(bells_));
  ASSERT_TRUE(first.Listen(4));
  ASSERT_TRUE(second.Open(bells_));
  EXPECT_FALSE(second.Listen(4));
  EXPECT_EQ(second.PollFd(), -1);
  // The second still rings: the first hears it.
  second.Ring(4);
  EXPECT_TRUE(first.TakeRings());

  // A socket left by a node that was killed (its file stays) answers nobody: taken.
  const int stale = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(stale, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = bells_ + "/NODE08";
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  NodeBell again;
  ASSERT_TRUE(again.Open(bells_));
  ASSERT_TRUE(again.Listen(8));
  second.Ring(8);
  EXPECT_EQ(WaitForInput({again.PollFd()}, 10000), 1u);
  EXPECT_TRUE(again.TakeRings());
}

// A bell directory that is not this user's own, or that others may enter, gives no
// bell: the node polls, and its rings go nowhere near the stranger's sockets.
TEST_F(NodeBellTest, ADirectoryOthersCanUseGivesNoBell) {
  ASSERT_EQ(mkdir(bells_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(bells_.c_str(), 0755), 0);
  NodeBell open;
  EXPECT_FALSE(open.Open(bells_));
  EXPECT_NE(open.FailureText().find(bells_), std::string::npos) << open.FailureText();
  EXPECT_FALSE(open.Listen(3));
  EXPECT_EQ(open.PollFd(), -1);
  ASSERT_EQ(rmdir(bells_.c_str()), 0);

  ASSERT_EQ(symlink(board_.c_str(), bells_.c_str()), 0);
  NodeBell linked;
  EXPECT_FALSE(linked.Open(bells_));
}

// Another user can neither take a node's name before it listens nor ring it, and a
// stranger's directory planted in its place is refused.
TEST_F(NodeBellTest, AStrangerCanNeitherTakeTheNameNorRing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string bells = bells_;
  // First, before any node: the name cannot be taken.
  EXPECT_EQ(AsStranger([&] {
              NodeBell squatter;
              if (squatter.Open(bells) && squatter.Listen(6)) return 1;
              return 0;
            }),
            0);
  NodeBell own, ringer;
  ASSERT_TRUE(own.Open(bells_)) << own.FailureText();
  ASSERT_TRUE(own.Listen(6));
  ASSERT_TRUE(ringer.Open(bells_));
  EXPECT_EQ(AsStranger([&] {
              NodeBell stranger;
              stranger.Open(bells);
              for (int i = 0; i < 10000; ++i) stranger.Ring(6);
              // Straight at the socket, past the bell's own checks.
              const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              const std::string path = bells + "/NODE06";
              std::memcpy(address.sun_path, path.c_str(), path.size());
              const char ring = 1;
              const ssize_t sent = sendto(fd, &ring, 1, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&address), sizeof address);
              return sent < 0 ? 0 : 1;
            }),
            0);
  // Whatever a stranger sent is queued by the time the child has ended: nothing is.
  EXPECT_EQ(WaitForInput({own.PollFd()}, 0), 0u);
  EXPECT_FALSE(own.TakeRings());
  ringer.Ring(6);
  EXPECT_EQ(WaitForInput({own.PollFd()}, 10000), 1u);
  EXPECT_TRUE(own.TakeRings());

  // A world-writable board directory: a stranger's bell directory is there first.
  const std::string shared = board_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(AsStranger([&] { return mkdir((shared + "/TVXBELL").c_str(), 0700) == 0 ? 0 : 1; }), 0);
  NodeBell refused;
  EXPECT_FALSE(refused.Open(shared + "/TVXBELL"));
  EXPECT_FALSE(refused.Listen(6));
}

// A flood of this user's rings is taken by one look like a single ring.
TEST_F(NodeBellTest, AFloodOfRingsCostsOneLook) {
  NodeBell own, ringer;
  ASSERT_TRUE(own.Open(bells_));
  ASSERT_TRUE(own.Listen(2));
  ASSERT_TRUE(ringer.Open(bells_));
  for (int i = 0; i < 100000; ++i) ringer.Ring(2);
  EXPECT_EQ(WaitForInput({own.PollFd()}, 10000), 1u);
  EXPECT_TRUE(own.TakeRings());
  EXPECT_EQ(WaitForInput({own.PollFd()}, 0), 0u);
}

}  // namespace
}  // namespace tvx
