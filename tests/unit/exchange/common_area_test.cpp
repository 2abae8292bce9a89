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
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/common_pool.h"
#include "platform/monotonic_clock.h"

namespace tvx {
namespace {

// A clock that moves only when the code under test pauses; a hook in the pause
// stands in for the owner or another node acting meanwhile.
// Holders are made-up process numbers: this one is kSelf, the gone ones are in `gone`.
constexpr int32_t kSelf = 100;
struct FakeWaits {
  int64_t now = 0;
  int pauses = 0;
  std::function<void()> duringPause;
  std::vector<int32_t> gone;
  AreaWaits waits;
  FakeWaits() {
    waits.NowMs = [this] { return now; };
    waits.Pause = [this](int) {
      now += 10;
      ++pauses;
      if (duringPause) duringPause();
    };
    waits.Holder = kSelf;
    waits.HolderGone = [this](int32_t pid) {
      return std::find(gone.begin(), gone.end(), pid) != gone.end();
    };
  }
};

int32_t HolderOf(const uint8_t* area) {
  int32_t holder;
  std::memcpy(&holder, area + kAreaHolderAt, sizeof holder);
  return holder;
}

void HoldAs(uint8_t* area, int32_t holder) {
  area[kAreaBusyAt] = 1;
  std::memcpy(area + kAreaHolderAt, &holder, sizeof holder);
}

// Guard bytes on both sides catch a write outside the area; `size` is the block's, so
// the shared layout's 478 bytes can be laid out as such a node's block is.
struct AreaFixture {
  static constexpr size_t kGuard = 16;
  alignas(16) std::array<uint8_t, kCommonAreaSize + 2 * kGuard> bytes{};
  CommonArea area;
  std::vector<std::string> logged;
  LogSink log = [this](const std::string& text) { logged.push_back(text); };
  FakeWaits fake;

  explicit AreaFixture(size_t size = kCommonAreaSize) {
    bytes.fill(0xA5);
    area.Bytes = bytes.data() + kGuard;
    area.Size = size;
    InitCommonArea(area);
  }
  bool GuardsWhole() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes[i] != 0xA5 || bytes[kGuard + area.Size + i] != 0xA5) return false;
    return true;
  }
  PutResult Message(uint16_t from, const std::string& text, const std::string& name = "NAME") {
    return PutSlotMessage(area, 5, from, name, text, fake.waits, log);
  }
  PutResult Yak(uint16_t from, const std::string& text) {
    return PutAreaYakText(area, 5, from, text, fake.waits, log);
  }
  std::vector<NodeMessage> Drain() { return DrainSlots(area, fake.waits); }
  std::string DrainYak() { return DrainAreaYakText(area, fake.waits); }
  bool Partner(uint16_t line) { return SetAreaPartner(area, line, fake.waits); }
  uint8_t* a() { return area.Bytes; }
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
  EXPECT_EQ(kPlainAreaSize, 478u);
  EXPECT_EQ(kOwnYakAreaSize, 559u);
  EXPECT_EQ(kCommonAreaSize, 564u);
  EXPECT_EQ(kAreaHolderAt, 560u);
  AreaFixture f;
  for (uint8_t b : std::vector<uint8_t>(f.a(), f.a() + kCommonAreaSize)) ASSERT_EQ(b, 0);
  ASSERT_TRUE(f.Partner(7));
  ASSERT_EQ(f.Message(3, "first", "ANN"), PutResult::Put);
  ASSERT_EQ(f.Message(4, "second", "BOB"), PutResult::Put);
  ASSERT_EQ(f.Message(0x0102, "third", std::string(40, 'N')), PutResult::Put);
  ASSERT_EQ(f.Message(9, std::string(90, 'T'), "DEE"), PutResult::Put);
  ASSERT_EQ(f.Yak(7, "hi"), PutResult::Put);

  const uint8_t* a = f.a();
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

  std::vector<NodeMessage> taken = f.Drain();
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0].FromNode, 3);
  EXPECT_EQ(taken[0].FromName, "ANN");
  EXPECT_EQ(taken[1].FromName, "BOB");
  EXPECT_EQ(taken[2].FromNode, 0x0102);
  EXPECT_EQ(taken[2].FromName, std::string(35, 'N'));
  EXPECT_EQ(Texts(taken),
            (std::vector<std::string>{"first", "second", "third", std::string(80, 'T')}));
  EXPECT_EQ(f.DrainYak(), "hi");
  for (size_t at : slotAt) EXPECT_EQ(a[at] | a[at + 1], 0) << at;
  EXPECT_EQ(a[478], 0);
  EXPECT_EQ(a[0], 0);
  EXPECT_TRUE(f.Drain().empty());
  EXPECT_EQ(f.DrainYak(), "");
  EXPECT_TRUE(f.logged.empty());
  EXPECT_TRUE(f.GuardsWhole());
}

TEST(CommonAreaTest, FifthMessageGetsAShortTryThenTheOldestGivesWay) {
  AreaFixture f;
  bool lockFreeDuringWait = true;
  f.fake.duringPause = [&] { lockFreeDuringWait = lockFreeDuringWait && f.a()[0] == 0; };
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(f.Message(2, "m" + std::to_string(i)), PutResult::Put);
  EXPECT_EQ(f.fake.pauses, 0);  // a free slot costs no wait

  EXPECT_EQ(f.Message(3, "m5"), PutResult::DroppedOldest);
  EXPECT_GE(f.fake.now, f.fake.waits.TryLimitMs);
  EXPECT_LE(f.fake.now, f.fake.waits.TryLimitMs + 10);
  EXPECT_LE(f.fake.waits.TryLimitMs, 100) << "a try of another node's area is milliseconds";
  EXPECT_TRUE(lockFreeDuringWait) << "the writer held the lock while it waited";
  EXPECT_EQ(f.a()[0], 0);
  EXPECT_EQ(
      f.logged,
      (std::vector<std::string>{"Message from node 02 lost at node 05: its slots stayed full"}));
  std::vector<NodeMessage> taken = f.Drain();
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"m2", "m3", "m4", "m5"}));
  EXPECT_EQ(taken[3].FromNode, 3);
  EXPECT_TRUE(f.GuardsWhole());
}

TEST(CommonAreaTest, ADrainDuringTheWaitLosesNothing) {
  AreaFixture f;
  std::vector<NodeMessage> shown;
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(f.Message(2, "m" + std::to_string(i)), PutResult::Put);
  // The owner drains once, inside the writer's try.
  f.fake.duringPause = [&] {
    if (f.fake.now == 30) {
      for (NodeMessage& m : f.Drain()) shown.push_back(m);
    }
  };
  EXPECT_EQ(f.Message(2, "m5"), PutResult::Put);
  EXPECT_LT(f.fake.now, f.fake.waits.TryLimitMs);
  for (NodeMessage& m : f.Drain()) shown.push_back(m);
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
  // In bytes of its own and in slot 1's Text alike.
  for (size_t size : {kCommonAreaSize, kPlainAreaSize}) {
    for (const Case& c : cases) {
      AreaFixture f(size);
      ASSERT_TRUE(f.Partner(3));
      if (!c.held.empty()) {
        ASSERT_EQ(f.Yak(3, c.held), PutResult::Put);
      }
      EXPECT_EQ(f.Yak(3, c.typed), PutResult::Put);
      EXPECT_EQ(f.DrainYak(), c.expected) << size << ": " << c.held.size() << " + " << c.typed;
      EXPECT_TRUE(f.GuardsWhole());
    }
  }
}

TEST(CommonAreaTest, YakTextOnlyFromThePartner) {
  struct Case {
    uint16_t partner, from;
  };
  for (const Case c : {Case{3, 4}, Case{0, 0}, Case{0, 3}, Case{3, 3 + 256}}) {
    AreaFixture f;
    ASSERT_TRUE(f.Partner(c.partner));
    EXPECT_EQ(f.Yak(c.from, "x"), PutResult::NotPartner) << c.partner << " " << c.from;
    EXPECT_EQ(f.DrainYak(), "");
    EXPECT_EQ(f.a()[0], 0);
    EXPECT_TRUE(f.logged.empty());
  }
  AreaFixture f;
  ASSERT_TRUE(f.Partner(3));
  ASSERT_EQ(f.Yak(3, "kept"), PutResult::Put);
  // A new partner (or leaving yak) throws away what the old one typed.
  ASSERT_TRUE(f.Partner(0));
  EXPECT_EQ(f.Yak(3, "late"), PutResult::NotPartner);
  EXPECT_EQ(f.DrainYak(), "");
  ASSERT_TRUE(f.Partner(250));  // no such line: nobody
  EXPECT_EQ(f.a()[1], 0);
}

TEST(CommonAreaTest, MessageInSlotOneKeepsItsTextThroughYak) {
  AreaFixture f;
  ASSERT_EQ(f.Message(2, "waiting since before yak", "ANN"), PutResult::Put);
  ASSERT_TRUE(f.Partner(3));
  ASSERT_EQ(f.Yak(3, Pattern(80)), PutResult::Put);
  EXPECT_EQ(f.DrainYak(), Pattern(80));
  ASSERT_TRUE(f.Partner(0));
  std::vector<NodeMessage> taken = f.Drain();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(DisplayForm(taken[0]), "(2:ANN) waiting since before yak");
}

// Someone else holds Busy throughout (a live recorded holder, one that records nobody,
// a node of the shared layout): the drains take nothing and leave the lock alone;
// every waiting operation gives up once its bound has passed, not before.
TEST(CommonAreaTest, AnAreaHeldByOthersIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<bool(AreaFixture&)> call;  // true when it got through
    int64_t AreaWaits::*limit;
    std::string logged;
  };
  const Case cases[] = {
      {"message", [](AreaFixture& f) { return f.Message(2, "hello") != PutResult::Busy; },
       &AreaWaits::TryLimitMs, "Message not delivered to node 05: its common area stayed busy"},
      {"yak", [](AreaFixture& f) { return f.Yak(3, "x") != PutResult::Busy; },
       &AreaWaits::TryLimitMs, "Yak text not delivered to node 05: its common area stayed busy"},
      {"partner", [](AreaFixture& f) { return f.Partner(4); }, &AreaWaits::PartnerLimitMs, ""},
  };
  struct Holding {
    size_t size;
    int32_t holder;
  };
  for (const Holding h :
       {Holding{kCommonAreaSize, 4242}, Holding{kCommonAreaSize, 0}, Holding{kPlainAreaSize, 0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " size " + std::to_string(h.size) + " holder " +
                   std::to_string(h.holder));
      AreaFixture f(h.size);
      f.fake.gone = {4343};
      ASSERT_TRUE(f.Partner(3));
      ASSERT_EQ(f.Message(2, "old"), PutResult::Put);
      ASSERT_EQ(f.Yak(3, "ab"), PutResult::Put);
      if (f.area.HolderRecorded())
        HoldAs(f.a(), h.holder);
      else
        f.a()[0] = 1;
      const auto before = f.bytes;
      EXPECT_TRUE(f.Drain().empty());
      EXPECT_EQ(f.DrainYak(), "");
      EXPECT_EQ(f.bytes, before);

      EXPECT_FALSE(c.call(f));
      EXPECT_GE(f.fake.now, f.fake.waits.*c.limit);
      EXPECT_LE(f.fake.now, f.fake.waits.*c.limit + 10);
      EXPECT_GT(f.fake.pauses, 1);
      EXPECT_EQ(f.bytes, before);
      EXPECT_EQ(f.logged,
                c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});

      f.a()[0] = 0;  // once free again, the same calls get through
      EXPECT_TRUE(c.call(f));
      EXPECT_FALSE(f.Drain().empty());
      EXPECT_TRUE(f.GuardsWhole());
    }
  }
}

// A holder that is gone (or whose number is now this process's own, which holds no lock
// while it asks for one) cuts nobody off: every operation takes its flag over at once,
// and lets it go as it lets go of its own.
TEST(CommonAreaTest, AFlagWhoseHolderIsGoneIsTakenOverAtOnce) {
  const std::function<bool(AreaFixture&)> calls[] = {
      [](AreaFixture& f) { return f.Message(2, "after the crash") == PutResult::Put; },
      [](AreaFixture& f) { return f.Yak(3, "k") == PutResult::Put; },
      [](AreaFixture& f) { return !f.Drain().empty(); },
      [](AreaFixture& f) { return f.DrainYak() == "ab"; },
      [](AreaFixture& f) { return f.Partner(4); },
  };
  for (int32_t holder : {4343, kSelf}) {
    for (size_t i = 0; i < std::size(calls); ++i) {
      SCOPED_TRACE("call " + std::to_string(i) + " holder " + std::to_string(holder));
      AreaFixture f;
      f.fake.gone = {4343};
      ASSERT_TRUE(f.Partner(3));
      ASSERT_EQ(f.Message(2, "old"), PutResult::Put);
      ASSERT_EQ(f.Yak(3, "ab"), PutResult::Put);
      EXPECT_EQ(HolderOf(f.a()), 0);  // a lock let go leaves no holder behind
      HoldAs(f.a(), holder);
      EXPECT_TRUE(calls[i](f));
      EXPECT_EQ(f.fake.pauses, 0);
      EXPECT_EQ(f.a()[kAreaBusyAt], 0);
      EXPECT_EQ(HolderOf(f.a()), 0);
      EXPECT_TRUE(f.logged.empty());
    }
  }
}

// A real writer killed while it holds the flag: its number is on the flag, and the
// next writer (the dead one not yet reaped, then reaped) takes the flag over at once.
TEST(CommonAreaTest, AWriterKilledHoldingTheFlagCutsNobodyOff) {
  void* page =
      mmap(nullptr, kCommonAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  CommonArea area;
  area.Bytes = static_cast<uint8_t*>(page);
  AreaWaits waits;
  waits.NowMs = MonotonicMs;
  waits.Pause = PoolPause;
  waits.Holder = PoolProcessId();
  waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
  bool landed = false;
  // A kill lands inside the lock often; this many tries without one is no chance.
  for (int round = 0; round < 2000 && !landed; ++round) {
    InitCommonArea(area);
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AreaWaits own = waits;
      own.Holder = PoolProcessId();
      if (write(started[1], "x", 1) != 1) _exit(1);
      for (;;) {
        PutSlotMessage(area, 1, 2, "W", "x", own, nullptr);
        DrainSlots(area, own);
      }
    }
    // Once it has begun, a moment later: somewhere in its loop.
    char byte;
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    close(started[0]);
    close(started[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(50 + round % 200));
    kill(child, SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    if (area.Bytes[kAreaBusyAt] == 1 && HolderOf(area.Bytes) == child) {
      landed = true;
      std::vector<std::string> logged;
      LogSink log = [&](const std::string& text) { logged.push_back(text); };
      // Not reaped yet: a zombie holds nothing.
      EXPECT_NE(PutSlotMessage(area, 1, 3, "N", "zombie's", waits, log), PutResult::Busy);
      EXPECT_EQ(area.Bytes[kAreaBusyAt], 0);
      EXPECT_EQ(HolderOf(area.Bytes), 0);
      EXPECT_TRUE(logged.empty() || logged[0].find("lost") != std::string::npos);
      waitpid(child, nullptr, 0);
      HoldAs(area.Bytes, child);  // reaped: the number is no process at all
      EXPECT_FALSE(DrainSlots(area, waits).empty());
      EXPECT_EQ(area.Bytes[kAreaBusyAt], 0);
    } else {
      waitpid(child, nullptr, 0);
    }
  }
  EXPECT_TRUE(landed) << "no kill landed while the writer held the flag";
  munmap(page, kCommonAreaSize);
}

// A node built from the shared layout alone has a block of 478 bytes: messages go into
// its slots and yak text into slot 1's Text, and nothing is written past its end.
TEST(CommonAreaTest, AnAreaOfTheSharedLayoutGetsItsTrafficWhereTheLayoutPutsIt) {
  AreaFixture f(kPlainAreaSize);
  ASSERT_EQ(f.Message(3, "hello", "ANN"), PutResult::Put);
  EXPECT_EQ(f.a()[2], 3);
  EXPECT_EQ(std::string(f.a() + 2 + 39, f.a() + 2 + 44), "hello");
  ASSERT_EQ(f.Message(4, "page", "BOB"), PutResult::Put);
  EXPECT_EQ(f.a()[121], 4);
  EXPECT_EQ(Texts(f.Drain()), (std::vector<std::string>{"hello", "page"}));

  f.a()[kAreaPartnerAt] = 7;  // as its owner sets it when it enters a yak
  ASSERT_EQ(f.Yak(7, "yo"), PutResult::Put);
  EXPECT_EQ(f.a()[40], 2);
  EXPECT_EQ(f.a()[41], 'y');
  EXPECT_EQ(f.a()[42], 'o');
  EXPECT_TRUE(f.GuardsWhole());
}

// This door's own area with a partner of the shared layout: the partner's yak text comes
// in slot 1's Text and is shown; entering the yak moves a waiting message out of slot 1
// first, so the partner's keystrokes overwrite none.
TEST(CommonAreaTest, YakTextOfAPartnerOfTheSharedLayoutIsShown) {
  AreaFixture f;
  ASSERT_EQ(f.Message(2, "waiting", "ANN"), PutResult::Put);
  ASSERT_TRUE(f.Partner(6));
  EXPECT_EQ(f.a()[2] | f.a()[3], 0);  // slot 1 free
  // What the partner does: Busy free, PartnerLine is its line, append to slot 1's Text.
  ASSERT_EQ(f.a()[kAreaBusyAt], 0);
  ASSERT_EQ(f.a()[kAreaPartnerAt], 6);
  f.a()[40] = 3;
  std::memcpy(f.a() + 41, "hey", 3);
  EXPECT_EQ(f.DrainYak(), "hey");
  EXPECT_EQ(f.a()[40], 0);
  EXPECT_EQ(f.DrainYak(), "");
  ASSERT_TRUE(f.Partner(0));
  std::vector<NodeMessage> taken = f.Drain();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(DisplayForm(taken[0]), "(2:ANN) waiting");

  // Every slot full: nothing can move, and slot 1's Text is the partner's as the layout
  // has it; it is not shown as yak text while a message owns it.
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(f.Message(2, "m" + std::to_string(i)), PutResult::Put);
  ASSERT_TRUE(f.Partner(6));
  EXPECT_EQ(f.a()[2], 2);
  EXPECT_EQ(f.DrainYak(), "");
  EXPECT_TRUE(f.GuardsWhole());
}

// A writer that takes the lock during the wait is waited for, not overrun.
TEST(CommonAreaTest, AWriterWaitsOutAShortHold) {
  AreaFixture f;
  f.a()[0] = 1;
  f.fake.duringPause = [&] {
    if (f.fake.now == 30) f.a()[0] = 0;
  };
  EXPECT_EQ(f.Message(2, "late but whole"), PutResult::Put);
  EXPECT_EQ(f.fake.now, 30);
  EXPECT_EQ(Texts(f.Drain()), std::vector<std::string>{"late but whole"});
}

TEST(CommonAreaTest, WildBytesAreClampedNotFollowed) {
  AreaFixture f;
  std::fill(f.a(), f.a() + kCommonAreaSize, 0xFF);
  f.a()[0] = 0;
  f.a()[1] = 3;
  std::vector<NodeMessage> taken = f.Drain();
  ASSERT_EQ(taken.size(), 4u);
  for (const NodeMessage& m : taken) {
    EXPECT_EQ(m.FromNode, 0xFFFF);
    EXPECT_EQ(m.FromName.size(), 35u);
    EXPECT_EQ(m.Text.size(), 80u);
  }
  EXPECT_EQ(f.Yak(3, "Z"), PutResult::Put);  // a length byte of 255 counts as 80
  EXPECT_EQ(f.DrainYak(), std::string(79, '\xFF') + "Z");
  EXPECT_TRUE(f.GuardsWhole());
  EXPECT_EQ(AreaBusyNotice(5), "Line [05] DDE Busy");
}

// Real processes on one shared page: several writers put many messages while the
// owner drains, each recording itself as the holder. Nobody takes a live holder's flag,
// nobody gives up, and every message arrives once, in its sender's order.
TEST(CommonAreaTest, StormOfForkedWritersLosesNothing) {
  constexpr int kWriters = 4, kEach = 300;
  void* page =
      mmap(nullptr, kCommonAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  CommonArea area;
  area.Bytes = static_cast<uint8_t*>(page);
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

  // The storm is about the lock, not the bound: a loaded machine may leave the owner
  // unscheduled for longer than the door's short try.
  waits.TryLimitMs = 60000;
  waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
  waits.Holder = PoolProcessId();
  std::vector<pid_t> writers;
  for (int w = 1; w <= kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      waits.Holder = PoolProcessId();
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
    for (const NodeMessage& m : DrainSlots(area, waits)) {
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
  EXPECT_EQ(area.Bytes[0], 0);
  munmap(page, kCommonAreaSize);
}

}  // namespace
}  // namespace tvx
