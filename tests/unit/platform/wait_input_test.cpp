#include "platform/wait_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WaitInputTest, ReturnsWhenAnyDescriptorHasInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The ready one is named by its place in the list, gaps included; the timeout's end
  // would name none.
  EXPECT_EQ(WaitForInput({-1, fds[0], -1}, 60000), 1u << 1);

  // Nothing readable: the timeout ends the wait.
  char sink;
  ASSERT_EQ(read(fds[0], &sink, 1), 1);
  auto start = Clock::now();
  EXPECT_EQ(WaitForInput({fds[0], -1}, 60), 0u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  close(fds[0]);
  close(fds[1]);
}

// Room for output wakes the wait only for a descriptor whose output bit is set.
TEST(WaitInputTest, OutputIsWaitedForWhereAsked) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  EXPECT_EQ(WaitForInput({-1, fds[1]}, 0), 0u);
  EXPECT_EQ(WaitForInputOrOutput({-1, fds[1]}, 0, 0), 0u);
  EXPECT_EQ(WaitForInputOrOutput({-1, fds[1]}, 1u << 1, 60000), 1u << 1);
  // A full pipe takes nothing: no wake-up until the reader makes room.
  char block[4096] = {};
  while (write(fds[1], block, sizeof block) > 0) {
  }
  EXPECT_EQ(WaitForInputOrOutput({fds[1]}, 1u, 0), 0u);
  // Input is still seen beside the output asked for.
  EXPECT_EQ(WaitForInputOrOutput({fds[0], fds[1]}, 1u << 1, 60000), 1u);
  while (read(fds[0], block, sizeof block) > 0) {
  }
  EXPECT_EQ(WaitForInputOrOutput({fds[0], fds[1]}, 1u << 1, 60000), 1u << 1);
  close(fds[0]);
  close(fds[1]);
}

TEST(WaitInputTest, SleepMillisSleeps) {
  auto start = Clock::now();
  SleepMillis(30);
  SleepMillis(0);
  SleepMillis(-5);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace tvx
