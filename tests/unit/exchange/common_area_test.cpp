#include "exchange/common_area.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tvx {
namespace {

// A clock that moves only when the code under test pauses; a hook in the pause
// stands in for the owner or another node acting meanwhile.
struct FakeWaits {
  int64_t now = 0;
  int pauses = 0;
  std::function<void()> duringPause;
  AreaWaits waits;
  FakeWaits() {
    waits.NowMs = [this] { return now; };
    waits.Pause = [this](int) {
      now += 10;
      ++pauses;
      if (duringPause) duringPause();
    };
  }
};

// Guard bytes on both sides catch a write outside the area.
struct AreaFixture {
  static constexpr size_t kGuard = 16;
  std::array<uint8_t, kCommonAreaSize + 2 * kGuard> bytes{};
  uint8_t* area = bytes.data() + kGuard;
  std::vector<std::string> logged;
  LogSink log = [this](const std::string& text) { logged.push_back(text); };
  FakeWaits fake;

  AreaFixture() {
    bytes.fill(0xA5);
    InitCommonArea(area);
  }
  bool GuardsWhole() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes[i] != 0xA5 || bytes[kGuard + kCommonAreaSize + i] != 0xA5) return false;
    return true;
  }
  PutResult Message(uint16_t from, const std::string& text, const std::string& name = "NAME") {
    return PutSlotMessage(area, 5, from, name, text, fake.waits, log);
  }
  PutResult Yak(uint16_t from, const std::string& text) {
    return PutAreaYakText(area, 5, from, text, fake.waits, log);
  }
};

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::vector<std::string> Texts(const std::vector<NodeMessage>& messages) {
  std::vector<std::string> texts;
  for (const NodeMessage& m : messages) texts.push_back(m.Text);
  return texts;
}

TEST(CommonAreaTest, FieldsSitAtTheirOffsetsAndRoundTrip) {
  EXPECT_EQ(kCommonAreaSize, 559u);
  AreaFixture f;
  for (uint8_t b : std::vector<uint8_t>(f.area, f.area + kCommonAreaSize)) ASSERT_EQ(b, 0);
  ASSERT_TRUE(SetAreaPartner(f.area, 7, f.fake.waits));
  ASSERT_EQ(f.Message(3, "first", "ANN"), PutResult::Put);
  ASSERT_EQ(f.Message(4, "second", "BOB"), PutResult::Put);
  ASSERT_EQ(f.Message(0x0102, "third", std::string(40, 'N')), PutResult::Put);
  ASSERT_EQ(f.Message(9, std::string(90, 'T'), "DEE"), PutResult::Put);
  ASSERT_EQ(f.Yak(7, "hi"), PutResult::Put);

  const uint8_t* a = f.area;
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 7);
  const size_t slotAt[] = {2, 121, 240, 359};
  EXPECT_EQ(a[slotAt[0]], 3);
  EXPECT_EQ(a[slotAt[0] + 2], 3);  // name length
  EXPECT_EQ(std::string(a + slotAt[0] + 3, a + slotAt[0] + 6), "ANN");
  EXPECT_EQ(a[slotAt[0] + 38], 5);  // text length
  EXPECT_EQ(std::string(a + slotAt[0] + 39, a + slotAt[0] + 44), "first");
  EXPECT_EQ(a[slotAt[1]], 4);
  EXPECT_EQ(a[slotAt[2]], 0x02);  // little-endian sender
  EXPECT_EQ(a[slotAt[2] + 1], 0x01);
  EXPECT_EQ(a[slotAt[2] + 2], 35);
  EXPECT_EQ(a[slotAt[3]], 9);
  EXPECT_EQ(a[slotAt[3] + 38], 80);
  EXPECT_EQ(a[478], 2);
  EXPECT_EQ(a[479], 'h');
  EXPECT_EQ(a[480], 'i');

  std::vector<NodeMessage> taken = DrainSlots(f.area);
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0].FromNode, 3);
  EXPECT_EQ(taken[0].FromName, "ANN");
  EXPECT_EQ(taken[1].FromName, "BOB");
  EXPECT_EQ(taken[2].FromNode, 0x0102);
  EXPECT_EQ(taken[2].FromName, std::string(35, 'N'));
  EXPECT_EQ(Texts(taken),
            (std::vector<std::string>{"first", "second", "third", std::string(80, 'T')}));
  EXPECT_EQ(DrainAreaYakText(f.area), "hi");
  for (size_t at : slotAt) EXPECT_EQ(a[at] | a[at + 1], 0) << at;
  EXPECT_EQ(a[478], 0);
  EXPECT_EQ(a[0], 0);
  EXPECT_TRUE(DrainSlots(f.area).empty());
  EXPECT_EQ(DrainAreaYakText(f.area), "");
  EXPECT_TRUE(f.logged.empty());
  EXPECT_TRUE(f.GuardsWhole());
}

TEST(CommonAreaTest, FifthMessageWaitsForADrainThenTheOldestGivesWay) {
  AreaFixture f;
  bool lockFreeDuringWait = true;
  f.fake.duringPause = [&] { lockFreeDuringWait = lockFreeDuringWait && f.area[0] == 0; };
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(f.Message(2, "m" + std::to_string(i)), PutResult::Put);
  EXPECT_EQ(f.fake.pauses, 0);  // a free slot costs no wait

  EXPECT_EQ(f.Message(3, "m5"), PutResult::DroppedOldest);
  EXPECT_GE(f.fake.now, f.fake.waits.FullSlotsLimitMs);
  EXPECT_LT(f.fake.now, f.fake.waits.FullSlotsLimitMs + f.fake.waits.WriterLimitMs);
  EXPECT_TRUE(lockFreeDuringWait) << "the writer held the lock while it waited";
  EXPECT_EQ(f.area[0], 0);
  EXPECT_EQ(
      f.logged,
      (std::vector<std::string>{"Message from node 02 lost at node 05: its slots stayed full"}));
  std::vector<NodeMessage> taken = DrainSlots(f.area);
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"m2", "m3", "m4", "m5"}));
  EXPECT_EQ(taken[3].FromNode, 3);
  EXPECT_TRUE(f.GuardsWhole());
}

TEST(CommonAreaTest, ADrainDuringTheWaitLosesNothing) {
  AreaFixture f;
  std::vector<NodeMessage> shown;
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(f.Message(2, "m" + std::to_string(i)), PutResult::Put);
  // The owner drains once, well inside the writer's wait.
  f.fake.duringPause = [&] {
    if (f.fake.now == 300) {
      for (NodeMessage& m : DrainSlots(f.area)) shown.push_back(m);
    }
  };
  EXPECT_EQ(f.Message(2, "m5"), PutResult::Put);
  EXPECT_LT(f.fake.now, f.fake.waits.FullSlotsLimitMs);
  for (NodeMessage& m : DrainSlots(f.area)) shown.push_back(m);
  EXPECT_EQ(Texts(shown), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
  EXPECT_TRUE(f.logged.empty());
}

TEST(CommonAreaTest, YakTextIsCutAtEighty) {
  const std::string held80 = Pattern(80);
  struct Case {
    std::string held, typed, expected;
  };
  const Case cases[] = {
      {"abc", "de", "abcde"},
      {Pattern(78), "xy", Pattern(78) + "xy"},                  // exactly 80: no cut
      {held80, "Z", held80.substr(0, 79) + "Z"},                // the last one held gives way
      {held80, "XYZ", held80.substr(2, 77) + "XYZ"},            // from the 3rd, 77 of them
      {Pattern(79), "\b \b", Pattern(79).substr(2) + "\b \b"},  // a rub-out: the first two go
      {"", Pattern(81), Pattern(80)},
      {held80, std::string(80, 'Q'), std::string(80, 'Q')},
  };
  for (const Case& c : cases) {
    AreaFixture f;
    ASSERT_TRUE(SetAreaPartner(f.area, 3, f.fake.waits));
    if (!c.held.empty()) {
      ASSERT_EQ(f.Yak(3, c.held), PutResult::Put);
    }
    EXPECT_EQ(f.Yak(3, c.typed), PutResult::Put);
    EXPECT_EQ(DrainAreaYakText(f.area), c.expected) << c.held.size() << " + " << c.typed;
    EXPECT_TRUE(f.GuardsWhole());
  }
}

TEST(CommonAreaTest, YakTextOnlyFromThePartner) {
  struct Case {
    uint16_t partner, from;
  };
  for (const Case c : {Case{3, 4}, Case{0, 0}, Case{0, 3}, Case{3, 3 + 256}}) {
    AreaFixture f;
    ASSERT_TRUE(SetAreaPartner(f.area, c.partner, f.fake.waits));
    EXPECT_EQ(f.Yak(c.from, "x"), PutResult::NotPartner) << c.partner << " " << c.from;
    EXPECT_EQ(DrainAreaYakText(f.area), "");
    EXPECT_EQ(f.area[0], 0);
    EXPECT_TRUE(f.logged.empty());
  }
  AreaFixture f;
  ASSERT_TRUE(SetAreaPartner(f.area, 3, f.fake.waits));
  ASSERT_EQ(f.Yak(3, "kept"), PutResult::Put);
  // A new partner (or leaving yak) throws away what the old one typed.
  ASSERT_TRUE(SetAreaPartner(f.area, 0, f.fake.waits));
  EXPECT_EQ(f.Yak(3, "late"), PutResult::NotPartner);
  EXPECT_EQ(DrainAreaYakText(f.area), "");
  ASSERT_TRUE(SetAreaPartner(f.area, 250, f.fake.waits));  // no such line: nobody
  EXPECT_EQ(f.area[1], 0);
}

TEST(CommonAreaTest, MessageInSlotOneKeepsItsTextThroughYak) {
  AreaFixture f;
  ASSERT_EQ(f.Message(2, "waiting since before yak", "ANN"), PutResult::Put);
  ASSERT_TRUE(SetAreaPartner(f.area, 3, f.fake.waits));
  ASSERT_EQ(f.Yak(3, Pattern(80)), PutResult::Put);
  EXPECT_EQ(DrainAreaYakText(f.area), Pattern(80));
  ASSERT_TRUE(SetAreaPartner(f.area, 0, f.fake.waits));
  std::vector<NodeMessage> taken = DrainSlots(f.area);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(DisplayForm(taken[0]), "(2:ANN) waiting since before yak");
}

// Someone else holds Busy throughout: the drains take nothing and leave the lock
// alone; every waiting operation gives up once its bound has passed, not before.
TEST(CommonAreaTest, AnAreaHeldByOthersIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<bool(AreaFixture&)> call;  // true when it got through
    int64_t AreaWaits::*limit;
    std::string logged;
  };
  const Case cases[] = {
      {"message", [](AreaFixture& f) { return f.Message(2, "hello") != PutResult::Busy; },
       &AreaWaits::WriterLimitMs, "Message not delivered to node 05: its common area stayed busy"},
      {"yak", [](AreaFixture& f) { return f.Yak(3, "x") != PutResult::Busy; },
       &AreaWaits::WriterLimitMs, "Yak text not delivered to node 05: its common area stayed busy"},
      {"partner", [](AreaFixture& f) { return SetAreaPartner(f.area, 4, f.fake.waits); },
       &AreaWaits::PartnerLimitMs, ""},
  };
  for (const Case& c : cases) {
    AreaFixture f;
    ASSERT_TRUE(SetAreaPartner(f.area, 3, f.fake.waits));
    ASSERT_EQ(f.Message(2, "old"), PutResult::Put);
    ASSERT_EQ(f.Yak(3, "ab"), PutResult::Put);
    f.area[0] = 1;
    const auto before = f.bytes;
    EXPECT_TRUE(DrainSlots(f.area).empty()) << c.what;
    EXPECT_EQ(DrainAreaYakText(f.area), "") << c.what;
    EXPECT_EQ(f.bytes, before) << c.what;

    EXPECT_FALSE(c.call(f)) << c.what;
    EXPECT_GE(f.fake.now, f.fake.waits.*c.limit) << c.what;
    EXPECT_LE(f.fake.now, f.fake.waits.*c.limit + 10) << c.what;
    EXPECT_GT(f.fake.pauses, 1) << c.what;
    EXPECT_EQ(f.bytes, before) << c.what;
    EXPECT_EQ(f.logged,
              c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
        << c.what;

    f.area[0] = 0;  // once free again, the same calls get through
    EXPECT_TRUE(c.call(f)) << c.what;
    EXPECT_FALSE(DrainSlots(f.area).empty()) << c.what;
  }
}

// A writer that takes the lock during the wait is waited for, not overrun.
TEST(CommonAreaTest, AWriterWaitsOutAShortHold) {
  AreaFixture f;
  f.area[0] = 1;
  f.fake.duringPause = [&] {
    if (f.fake.now == 500) f.area[0] = 0;
  };
  EXPECT_EQ(f.Message(2, "late but whole"), PutResult::Put);
  EXPECT_EQ(f.fake.now, 500);
  EXPECT_EQ(Texts(DrainSlots(f.area)), std::vector<std::string>{"late but whole"});
}

TEST(CommonAreaTest, WildBytesAreClampedNotFollowed) {
  AreaFixture f;
  std::fill(f.area, f.area + kCommonAreaSize, 0xFF);
  f.area[0] = 0;
  f.area[1] = 3;
  std::vector<NodeMessage> taken = DrainSlots(f.area);
  ASSERT_EQ(taken.size(), 4u);
  for (const NodeMessage& m : taken) {
    EXPECT_EQ(m.FromNode, 0xFFFF);
    EXPECT_EQ(m.FromName.size(), 35u);
    EXPECT_EQ(m.Text.size(), 80u);
  }
  EXPECT_EQ(f.Yak(3, "Z"), PutResult::Put);  // a length byte of 255 counts as 80
  EXPECT_EQ(DrainAreaYakText(f.area), std::string(79, '\xFF') + "Z");
  EXPECT_TRUE(f.GuardsWhole());
  EXPECT_EQ(AreaBusyNotice(5), "Line [05] DDE Busy");
}

// Real processes on one shared page: several writers put many messages while the
// owner drains. With the door's own bounds, nobody gives up and every message
// arrives once, in its sender's order.
TEST(CommonAreaTest, StormOfForkedWritersLosesNothing) {
  constexpr int kWriters = 4, kEach = 300;
  void* page =
      mmap(nullptr, kCommonAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  uint8_t* area = static_cast<uint8_t*>(page);
  InitCommonArea(area);
  AreaWaits waits;
  waits.NowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  waits.Pause = [](int attempt) {
    if (attempt < 20)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  };

  std::vector<pid_t> writers;
  for (int w = 1; w <= kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kEach; ++i)
        if (PutSlotMessage(area, 1, static_cast<uint16_t>(w + 1), "W", std::to_string(i), waits,
                           nullptr) != PutResult::Put)
          ++failed;
      _exit(failed > 100 ? 100 : failed);
    }
    writers.push_back(pid);
  }

  std::vector<std::vector<int>> received(kWriters + 2);
  int running = kWriters;
  std::vector<int> exitCodes;
  // Only against a hang of broken code, which would leave the writers behind: the
  // storm itself takes a fraction of a second.
  const int64_t giveUpAt = waits.NowMs() + 90000;
  for (;;) {
    if (waits.NowMs() > giveUpAt) {
      for (pid_t pid : writers) kill(pid, SIGKILL);
      while (waitpid(-1, nullptr, 0) > 0) {
      }
      FAIL() << "the storm did not end";
    }
    for (const NodeMessage& m : DrainSlots(area)) {
      if (m.FromNode >= 2 && m.FromNode <= kWriters + 1)
        received[m.FromNode].push_back(static_cast<int>(std::strtol(m.Text.c_str(), nullptr, 10)));
      else
        ADD_FAILURE() << "a message from nowhere: " << m.FromNode;
    }
    if (running == 0) break;  // one more drain after the last writer ended
    int status = 0;
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      --running;
      exitCodes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(exitCodes, std::vector<int>(kWriters, 0)) << "writers that were refused";
  std::vector<int> expected(kEach);
  for (int i = 0; i < kEach; ++i) expected[i] = i;
  for (int w = 2; w <= kWriters + 1; ++w) EXPECT_EQ(received[w], expected) << "writer " << w;
  EXPECT_EQ(area[0], 0);
  munmap(page, kCommonAreaSize);
}

}  // namespace
}  // namespace tvx
