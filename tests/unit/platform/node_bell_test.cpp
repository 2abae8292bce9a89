#include "platform/node_bell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/wait_input.h"

namespace tvx {
namespace {

// Each test its own pool name, so runs side by side never share a bell.
std::string PoolName(const char* what) {
  return std::string("/tvx-bell-test-") + what + "-" + std::to_string(getpid());
}

TEST(NodeBellTest, ARingWakesTheNodeItNamesAndNoOther) {
  const std::string pool = PoolName("ring");
  NodeBell three, five, sender;
  ASSERT_TRUE(three.Listen(pool, 3));
  ASSERT_TRUE(five.Listen(pool, 5));
  EXPECT_FALSE(sender.Listening());
  sender.Listen(pool, 0);  // not a node: rings others only
  EXPECT_FALSE(sender.Listening());

  EXPECT_EQ(WaitForInput({three.PollFd(), five.PollFd()}, 0), 0u);
  for (int i = 0; i < 3; ++i) sender.Ring(3);
  EXPECT_EQ(WaitForInput({three.PollFd(), five.PollFd()}, 10000), 1u);
  EXPECT_TRUE(three.TakeRings());   // all three at once
  EXPECT_FALSE(three.TakeRings());  // and taken
  EXPECT_FALSE(five.TakeRings());

  sender.Ring(7);    // nobody listens
  sender.Ring(100);  // no such node
  NodeBell otherPool;
  ASSERT_TRUE(otherPool.Listen(pool + "-b", 3));
  EXPECT_FALSE(otherPool.TakeRings());
}

// A pool name longer than a socket address holds is cut short, never the node number.
TEST(NodeBellTest, ALongPoolNameKeepsTheNodesApart) {
  const std::string pool = PoolName("long") + std::string(200, 'x');
  NodeBell three, five, sender;
  ASSERT_TRUE(three.Listen(pool, 3));
  ASSERT_TRUE(five.Listen(pool, 5));
  sender.Listen(pool, 0);
  sender.Ring(5);
  EXPECT_EQ(WaitForInput({three.PollFd(), five.PollFd()}, 10000), 2u);
  EXPECT_TRUE(five.TakeRings());
  EXPECT_FALSE(three.TakeRings());
}

TEST(NodeBellTest, ANodeNumberIsHeardByOneListenerAtATime) {
  const std::string pool = PoolName("twice");
  NodeBell first, second;
  ASSERT_TRUE(first.Listen(pool, 4));
  EXPECT_FALSE(second.Listen(pool, 4));
  EXPECT_EQ(second.PollFd(), -1);
  // The second still rings: the first hears it.
  second.Ring(4);
  EXPECT_TRUE(first.TakeRings());
}

// Anyone on the machine can send to the address: another user's rings wake the
// node's wait but are not taken as word of its area.
TEST(NodeBellTest, RingsOfAnotherUserAreNotCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to ring as another user";
  const std::string pool = PoolName("user");
  NodeBell own;
  ASSERT_TRUE(own.Listen(pool, 6));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setuid(65534) != 0) _exit(2);
    NodeBell stranger;
    stranger.Listen(pool, 0);
    stranger.Ring(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(WaitForInput({own.PollFd()}, 10000), 1u);
  EXPECT_FALSE(own.TakeRings());
}

}  // namespace
}  // namespace tvx
