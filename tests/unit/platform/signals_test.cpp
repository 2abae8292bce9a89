#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace tvx {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(SignalsTest, SignalsBecomeFlagsAndWakeTheLoop) {
  InstallSignalHandlers();
  int wake = SignalWakeFd();
  ASSERT_GE(wake, 0);
  PendingSignals();  // whatever came before
  EXPECT_FALSE(Readable(wake));

  std::raise(SIGHUP);
  EXPECT_TRUE(Readable(wake));
  SignalFlags flags = PendingSignals();
  EXPECT_TRUE(flags.HungUp);
  // Seen: the wake is used up, the flag stays.
  EXPECT_FALSE(Readable(wake));
  EXPECT_TRUE(PendingSignals().HungUp);

  std::raise(SIGTERM);
  std::raise(SIGINT);
  flags = PendingSignals();
  EXPECT_TRUE(flags.Terminated);
  EXPECT_TRUE(flags.Interrupted);

  std::raise(SIGPIPE);  // ignored, or this test would not finish
}

}  // namespace
}  // namespace tvx
