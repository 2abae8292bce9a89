#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <vector>

#include "platform/stop_grace.h"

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

TEST(SignalsTest, EveryStopSignalIsCounted) {
  InstallSignalHandlers();
  const int64_t before = StopSignalCount();
  std::raise(SIGHUP);
  std::raise(SIGHUP);
  std::raise(SIGTERM);
  std::raise(SIGINT);  // Ctrl-Break has a way of its own
  EXPECT_EQ(StopSignalCount() - before, 3);
}

// One grace for every wait of the ending, from the first that saw the stop; a signal
// after the one that brought the stop ends it at once.
TEST(StopGraceTest, TheWholeEndingSharesOneGrace) {
  constexpr int64_t kGrace = StopGrace::kGraceMs;
  struct Ask {
    int64_t AtMs;
    int64_t Signals;
    bool Over;
  };
  const struct {
    const char* Name;
    std::vector<Ask> Asks;
  } cases[] = {
      {"one wait", {{5000, 1, false}, {5000 + kGrace - 1, 1, false}, {5000 + kGrace, 1, true}}},
      {"later waits get what is left",
       {{0, 1, false}, {kGrace / 2, 1, false}, {kGrace, 1, true}, {kGrace * 9, 1, true}}},
      {"a second signal", {{0, 1, false}, {1, 2, true}, {2, 2, true}}},
      {"the hang-up signal after a lost carrier", {{0, 0, false}, {1, 1, false}, {2, 2, true}}},
      {"signals before the stop", {{0, 2, false}, {1, 2, false}, {2, 3, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StopGrace grace;
    EXPECT_FALSE(grace.Started());
    EXPECT_EQ(grace.LeftMs(c.Asks.front().AtMs), kGrace);
    for (const Ask& a : c.Asks) {
      EXPECT_EQ(grace.Over(a.AtMs, a.Signals), a.Over) << a.AtMs << " ms";
      EXPECT_EQ(grace.LeftMs(a.AtMs) == 0, a.Over) << a.AtMs << " ms";
    }
    EXPECT_TRUE(grace.Started());
  }
}

}  // namespace
}  // namespace tvx
