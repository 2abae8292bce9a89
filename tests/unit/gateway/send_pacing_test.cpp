#include "gateway/send_pacing.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(SendPacing, TheBucketGivesABurstThenItsRate) {
  TokenBucket bucket(3, 2);  // 3 at once, then one each 500 ms
  int64_t now = 1000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bucket.Take(now));
  EXPECT_FALSE(bucket.Take(now));
  EXPECT_EQ(bucket.WaitMs(now), 500);
  EXPECT_FALSE(bucket.Take(now + 499));
  EXPECT_TRUE(bucket.Take(now + 500));
  // A long quiet spell refills no more than the burst.
  now += 100000;
  int taken = 0;
  while (bucket.Take(now)) ++taken;
  EXPECT_EQ(taken, 3);
  // A clock that steps back takes nothing extra.
  EXPECT_FALSE(bucket.Take(now - 5000));
}

TEST(SendPacing, OverALongRunTheRateHolds) {
  TokenBucket bucket(4, 1);
  int sent = 0;
  for (int64_t ms = 0; ms <= 60000; ms += 10)
    if (bucket.Take(ms)) ++sent;
  EXPECT_EQ(sent, 4 + 60);
}

TEST(SendPacing, TheQueueDropsItsOldestAndCountsThem) {
  SendQueue queue(3);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.Push(std::to_string(i)));
  EXPECT_FALSE(queue.Push("4"));
  EXPECT_FALSE(queue.Push("5"));
  EXPECT_EQ(queue.TakeDropped(), 2u);
  EXPECT_EQ(queue.TakeDropped(), 0u);
  std::string order;
  while (!queue.Empty()) {
    order += queue.Front();
    queue.Pop();
  }
  EXPECT_EQ(order, "345");
}

// The callers whose lines went are named, each once, and the link's own lines none.
TEST(SendPacing, TheQueueNamesTheCallersWhoseLinesWentOnce) {
  SendQueue queue(2);
  queue.Push("a", 3);
  queue.Push("b", 0);
  queue.Push("c", 3);
  queue.Push("d", 5);
  queue.Push("e", 3);
  queue.Push("f", 3);
  EXPECT_EQ(queue.TakeDropped(), 4u);
  EXPECT_EQ(queue.TakeDroppedFrom(), (std::set<uint16_t>{3, 5}));
  EXPECT_TRUE(queue.TakeDroppedFrom().empty());
  EXPECT_EQ(queue.Front(), "e");
}

TEST(SendPacing, ReconnectsBackOffFromASecondToAMinute) {
  const int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ReconnectDelayMs(i), expected[i]) << i;
  EXPECT_EQ(ReconnectDelayMs(1000), 60000);
}

}  // namespace
}  // namespace tvx
