#include "platform/wait_input.h"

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

TEST(WaitInputTest, SleepMillisSleeps) {
  auto start = Clock::now();
  SleepMillis(30);
  SleepMillis(0);
  SleepMillis(-5);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace tvx
