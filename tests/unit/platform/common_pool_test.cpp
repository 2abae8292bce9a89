/*
 * Exercises a pool of memory blocks kept in one POSIX shared memory object that several processes
 * open by name. Open builds or checks the object, Allocate hands out a zero-filled block for a
 * node and a process as a PoolAddress, and Block turns that address into a pointer inside the
 * caller's own mapping. The fixture gives each test its own object name, forks children that play
 * other nodes, and reads or damages the raw bytes past the pool's methods. Pipes set the order
 * between parent and child, because the fate of a block depends on whether its owner still lives.
 */
#include "platform/common_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "platform/monotonic_clock.h"

namespace tvx {
namespace {

// A small round data area makes free space easy to work out: blocks take whole 16-byte paragraphs,
// so 100 bytes cost 112 and 200 bytes cost 208 of the 1024.
constexpr size_t kData = 1024;
constexpr size_t kSmall = kCommonPoolHeaderSize + kData;

// Mirrors one table entry as it lies in the shared bytes: 4 + 4 + 4 + 2 + 1 + 1 = 16 bytes without
// padding. The tests read and write entries through it, so its order and widths have to follow the
// pool's layout.
struct RawEntry {
  uint32_t offset;
  uint32_t size;
  int32_t pid;
  uint16_t node;
  uint8_t inUse;
  uint8_t rings;
};

// Owns the object name, the raw mappings and the children of one test. Children that a test reaps
// itself leave the list, so TearDown kills just those left over, even after an assertion ended the
// test early.
class CommonPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_ = "/tvx-pool-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    shm_unlink(name_.c_str());
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (auto& [at, size] : maps_) munmap(at, size);
    shm_unlink(name_.c_str());
  }

  // The object's bytes as a stranger sees them.
  uint8_t* MapRaw(size_t size) {
    int fd = shm_open(name_.c_str(), O_RDWR, 0);
    if (fd < 0) return nullptr;
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (at == MAP_FAILED) return nullptr;
    maps_[at] = size;
    return static_cast<uint8_t*>(at);
  }

  // Creates the object with exactly these bytes. O_EXCL makes it fail when the name is taken, so a
  // test that loops over objects must unlink between rounds. An empty vector leaves an object of
  // size zero.
  bool MakeRaw(const std::vector<uint8_t>& bytes) {
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(bytes.size())) == 0 &&
              pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    close(fd);
    return ok;
  }

  std::vector<uint8_t> ReadRaw() {
    std::vector<uint8_t> bytes;
    int fd = shm_open(name_.c_str(), O_RDONLY, 0);
    if (fd < 0) return bytes;
    struct stat st;
    if (fstat(fd, &st) == 0) {
      bytes.resize(size_t(st.st_size));
      if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) bytes.clear();
    }
    close(fd);
    return bytes;
  }

  // A child that runs body and ends with its result; gtest is not used in there.
  pid_t Spawn(const std::function<int()>& body) {
    pid_t pid = fork();
    // _exit keeps the child from returning into the test, running TearDown or flushing output
    // buffers copied from the parent.
    if (pid == 0) _exit(body());
    // A failed fork gives -1, which must not get into the list: kill(-1, SIGKILL) would hit every
    // process this user may signal.
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // Returns the exit code, 128 plus the signal number for a killed child (SIGKILL, 9, gives 137),
  // or -1 when waiting fails. The pid leaves the list because the system may give it to an
  // unrelated process once reaped, and TearDown would kill that one.
  int Reap(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // A child that allocates a block for each node and holds them until killed.
  bool StartHolder(const std::vector<uint16_t>& nodes, pid_t& pid,
                   std::vector<PoolAddress>& addresses) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = Spawn([&]() {
      close(fds[0]);
      CommonPool pool;
      if (!pool.Open(name_, kSmall)) return 2;
      for (uint16_t node : nodes) {
        PoolAddress a = pool.Allocate(200, node, getpid());
        if (write(fds[1], &a, sizeof a) != ssize_t(sizeof a)) return 3;
      }
      for (;;) pause();
    });
    // The parent's copy of the write end has to go, or read would wait for ever instead of seeing
    // end of file when the child fails before sending all its addresses.
    close(fds[1]);
    addresses.clear();
    PoolAddress a;
    while (addresses.size() < nodes.size() && read(fds[0], &a, sizeof a) == ssize_t(sizeof a))
      addresses.push_back(a);
    close(fds[0]);
    return pid > 0 && addresses.size() == nodes.size();
  }

  std::string name_;
  std::vector<pid_t> children_;
  std::map<void*, size_t> maps_;
};

TEST_F(CommonPoolTest, TwoPoolsAndAForkedChildShareTheBytesWhichOutliveThem) {
  PoolAddress address;
  {
    CommonPool a, b;
    ASSERT_TRUE(a.Open(name_, kSmall)) << a.FailureText();
    // The size only counts when the object is made.
    ASSERT_TRUE(b.Open(name_, kCommonPoolDefaultSize)) << b.FailureText();
    EXPECT_EQ(b.LargestBlock(), kData);
    address = a.Allocate(100, 3, getpid());
    ASSERT_FALSE(address.Null()) << a.FailureText();
    EXPECT_EQ(b.LargestBlock(), kData - 112);
    uint8_t* viaA = a.Block(address, 100);
    uint8_t* viaB = b.Block(address, 100);
    ASSERT_NE(viaA, nullptr);
    ASSERT_NE(viaB, nullptr);
    std::memcpy(viaA, "hello", 6);
    EXPECT_STREQ(reinterpret_cast<char*>(viaB), "hello");

    pid_t child = Spawn([&]() {
      // The child opens its own mapping, possibly at another place in memory; the address carries
      // over because it counts from the start of the pool and is no pointer.
      CommonPool own;
      if (!own.Open(name_, kSmall)) return 2;
      uint8_t* p = own.Block(address, 100);
      if (p == nullptr || std::strcmp(reinterpret_cast<char*>(p), "hello") != 0) return 3;
      std::memcpy(p, "child", 6);
      return 0;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(Reap(child), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(viaA), "child");
  }
  CommonPool later;
  // Both pools are gone by now, but the block stays: its owner is this process, which still lives,
  // and closing a pool frees nothing.
  ASSERT_TRUE(later.Open(name_, kSmall)) << later.FailureText();
  uint8_t* p = later.Block(address, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(p), "child");
}

TEST_F(CommonPoolTest, AddressesAreParagraphsAndEveryFormOfTheStartFindsTheBlock) {
  EXPECT_TRUE(PoolAddress{}.Null());
  EXPECT_FALSE((PoolAddress{1, 0}.Null()));
  EXPECT_FALSE((PoolAddress{0, 1}.Null()));
  // Segment counts 16-byte paragraphs and Offset counts bytes: 0xABCD0 + 0x1234 = 0xACF04.
  EXPECT_EQ((PoolAddress{0x1234, 0xABCD}.Byte()), 0xABCDu * 16 + 0x1234);

  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  PoolAddress one = pool.Allocate(1, 1, getpid());
  PoolAddress two = pool.Allocate(17, 2, getpid());
  ASSERT_FALSE(one.Null());
  ASSERT_FALSE(two.Null());
  EXPECT_EQ(one.Offset, 0);
  EXPECT_EQ(one.Byte(), kCommonPoolHeaderSize);
  // A one-byte block still takes its whole paragraph.
  EXPECT_EQ(two.Byte(), one.Byte() + 16);
  uint8_t* p1 = pool.Block(one, 1);
  uint8_t* p2 = pool.Block(two, 17);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2 - p1, 16);

  // The same byte written in other ways: one paragraph less in the segment is made up by 16 in the
  // offset, 0x10 less by 0x100. The last form puts the whole position in the offset, which works
  // while it stays below 65536.
  const PoolAddress forms[] = {
      {uint16_t(two.Offset + 16), uint16_t(two.Segment - 1)},
      {uint16_t(two.Offset + 0x100), uint16_t(two.Segment - 0x10)},
      {uint16_t(two.Byte()), 0},
  };
  for (const PoolAddress& form : forms) {
    EXPECT_EQ(pool.Block(form, 17), p2) << form.Segment << ":" << form.Offset;
  }
}

TEST_F(CommonPoolTest, AllocatingUntilFullShrinksTheLargestBlockAndFreedSpaceIsReused) {
  CommonPool pool;
  // The data size is no multiple of 16: eight blocks take 8 * 112 = 896 and leave 104, so a ninth
  // of 100 still fits although its rounded size of 112 does not.
  ASSERT_TRUE(pool.Open(name_, kCommonPoolHeaderSize + 1000)) << pool.FailureText();
  std::vector<PoolAddress> held;
  uint16_t largest = pool.LargestBlock();
  EXPECT_EQ(largest, 1000);
  while (largest >= 100) {
    // Each block needs a node number of its own, since Allocate takes back what the node held
    // before.
    PoolAddress a = pool.Allocate(100, uint16_t(held.size() + 1), getpid());
    ASSERT_FALSE(a.Null()) << pool.FailureText();
    uint8_t* p = pool.Block(a, 100);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "not zero-filled";
    std::memset(p, 0xEE, 100);
    held.push_back(a);
    uint16_t now = pool.LargestBlock();
    EXPECT_EQ(now, largest > 112 ? largest - 112 : 0);
    largest = now;
  }
  ASSERT_EQ(held.size(), 9u);
  EXPECT_TRUE(pool.Allocate(100, 50, getpid()).Null());
  EXPECT_NE(pool.FailureText(), "");
  EXPECT_TRUE(pool.Allocate(1, 50, getpid()).Null());

  // Freed neighbours merge; a block that needs the merged space lands where they were.
  pool.Free(held[4]);
  EXPECT_EQ(pool.Block(held[4], 1), nullptr);
  EXPECT_EQ(pool.LargestBlock(), 112);
  EXPECT_TRUE(pool.Allocate(113, 50, getpid()).Null());
  // held[3] lies right below held[4], so the two gaps of 112 become one of 224 that starts where
  // held[3] did.
  pool.Free(held[3]);
  EXPECT_EQ(pool.LargestBlock(), 224);
  PoolAddress big = pool.Allocate(224, 50, getpid());
  EXPECT_EQ(big.Byte(), held[3].Byte());
  uint8_t* p = pool.Block(big, 224);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 224; ++i) ASSERT_EQ(p[i], 0) << "reused space not zero-filled";
  EXPECT_EQ(pool.LargestBlock(), 0);
  // The blocks around it were left alone.
  uint8_t* after = pool.Block(held[5], 100);
  uint8_t* below = pool.Block(held[2], 100);
  ASSERT_NE(after, nullptr);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(after[0], 0xEE);
  EXPECT_EQ(below[99], 0xEE);
}

TEST_F(CommonPoolTest, BlockRefusesWhatIsNotTheStartOfALiveBlock) {
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  PoolAddress live = pool.Allocate(200, 1, getpid());
  PoolAddress freed = pool.Allocate(200, 2, getpid());
  ASSERT_FALSE(live.Null());
  ASSERT_FALSE(freed.Null());
  pool.Free(freed);
  ASSERT_NE(pool.Block(live, 200), nullptr);
  ASSERT_NE(pool.Block(live, 0), nullptr);

  struct Case {
    const char* what;
    PoolAddress address;
    size_t size;
  } cases[] = {
      {"null", {}, 1},
      {"freed", freed, 1},
      {"longer than the block", live, 201},
      {"inside the block", {uint16_t(live.Offset + 16), live.Segment}, 1},
      {"in the pool's head", {uint16_t(kCommonPoolTableOffset), 0}, 1},
      {"past the pool's end", {0, uint16_t(kSmall / 16 + 1)}, 1},
      {"top of the address space", {0xFFFF, 0xFFFF}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(pool.Block(c.address, c.size), nullptr) << c.what;

  // Freeing what is not a live block changes nothing.
  uint16_t before = pool.LargestBlock();
  // The row that asks for 201 bytes carries the address of the live block itself; Free takes no
  // size and would really free it, so it is left out.
  for (const Case& c : cases)
    if (c.address.Byte() != live.Byte()) pool.Free(c.address);
  EXPECT_NE(pool.Block(live, 200), nullptr);
  EXPECT_EQ(pool.LargestBlock(), before);
}

TEST_F(CommonPoolTest, AKilledHoldersBlocksComeBack) {
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  uint16_t before = pool.LargestBlock();
  pid_t holder;
  std::vector<PoolAddress> held;
  ASSERT_TRUE(StartHolder({7, 8}, holder, held));
  for (const PoolAddress& a : held) ASSERT_NE(pool.Block(a, 200), nullptr);
  EXPECT_EQ(pool.LargestBlock(), before - 2 * 208);
  EXPECT_EQ(pool.ReclaimDeadBlocks(), 0);

  ASSERT_EQ(kill(holder, SIGKILL), 0);
  // Not reaped yet: a zombie holds nothing either.
  siginfo_t info;
  // WNOWAIT waits for the death but leaves the zombie in place. Such a pid still answers kill(pid,
  // 0), so that call alone could not show that the owner is gone.
  ASSERT_EQ(waitid(P_PID, id_t(holder), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(pool.ReclaimDeadBlocks(), 2);
  EXPECT_EQ(pool.LargestBlock(), before);
  for (const PoolAddress& a : held) EXPECT_EQ(pool.Block(a, 1), nullptr);
  EXPECT_EQ(pool.ReclaimDeadBlocks(), 0);
  Reap(holder);

  // A dead holder's blocks also go when somebody allocates, and so does the LargestBlock
  // view before anyone does.
  ASSERT_TRUE(StartHolder({9}, holder, held));
  EXPECT_EQ(pool.LargestBlock(), before - 208);
  kill(holder, SIGKILL);
  Reap(holder);
  EXPECT_EQ(pool.LargestBlock(), before);
  ASSERT_TRUE(StartHolder({9}, holder, held));
  kill(holder, SIGKILL);
  Reap(holder);
  EXPECT_FALSE(pool.Allocate(before, 1, getpid()).Null()) << pool.FailureText();
}

// Each block says whether its owner rings the bell; one of a live node that gives no word
// is enough to keep the others polling, one whose process is gone goes.
TEST_F(CommonPoolTest, EveryOwnerRingsUntilALiveSilentNodeHoldsABlock) {
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  EXPECT_TRUE(pool.EveryOwnerRings());  // nobody at all
  const PoolAddress ringer = pool.Allocate(100, 1, getpid(), true);
  ASSERT_FALSE(ringer.Null());
  EXPECT_TRUE(pool.EveryOwnerRings());
  const RawEntry* table = reinterpret_cast<const RawEntry*>(MapRaw(kSmall) + 32);
  EXPECT_EQ(table[0].rings, 1);

  pid_t silent;
  std::vector<PoolAddress> held;
  ASSERT_TRUE(StartHolder({7}, silent, held));  // allocates as a node that rings nothing
  EXPECT_FALSE(pool.EveryOwnerRings());
  EXPECT_FALSE(pool.EveryOwnerRings()) << "asking frees nothing of a live node";
  EXPECT_NE(pool.Block(held[0], 200), nullptr);
  kill(silent, SIGKILL);
  Reap(silent);
  EXPECT_TRUE(pool.EveryOwnerRings());
  EXPECT_EQ(pool.Block(held[0], 1), nullptr);
  EXPECT_NE(pool.Block(ringer, 100), nullptr);

  // A block of this process without the mark: a node of the shared layout played here.
  const PoolAddress plain = pool.Allocate(100, 2, getpid());
  EXPECT_FALSE(pool.EveryOwnerRings());
  pool.Free(plain);
  EXPECT_TRUE(pool.EveryOwnerRings());
  pool.Close();
  EXPECT_FALSE(pool.EveryOwnerRings()) << "a pool not looked at is no proof";
}

TEST_F(CommonPoolTest, ANewStartOfANodeTakesBackOnlyThatNodesBlocks) {
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  uint16_t before = pool.LargestBlock();
  pid_t holder;
  std::vector<PoolAddress> held;
  ASSERT_TRUE(StartHolder({7, 8}, holder, held));
  std::memset(pool.Block(held[1], 200), 0x5A, 200);

  // The holder of node 7 is still alive here; the node number alone is what makes its old block
  // go.
  PoolAddress fresh = pool.Allocate(200, 7, getpid());
  ASSERT_FALSE(fresh.Null()) << pool.FailureText();
  // Node 7's old block went (best fit puts the new one in its place); node 8's stayed.
  EXPECT_EQ(pool.LargestBlock(), before - 2 * 208);
  EXPECT_EQ(fresh.Byte(), held[0].Byte());
  uint8_t* other = pool.Block(held[1], 200);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other[0], 0x5A);
  EXPECT_EQ(other[199], 0x5A);

  // The same process asking again for its node gets one block, not two.
  PoolAddress again = pool.Allocate(300, 7, getpid());
  ASSERT_FALSE(again.Null());
  EXPECT_EQ(pool.Block(fresh, 1), nullptr);
  EXPECT_NE(pool.Block(again, 300), nullptr);
  EXPECT_NE(pool.Block(held[1], 200), nullptr);
  // Free now: node 7's first place (208) and the tail after the new block.
  EXPECT_EQ(pool.LargestBlock(), std::max<int>(208, before - 2 * 208 - 304));
}

TEST_F(CommonPoolTest, BadArgumentsGetNoBlock) {
  CommonPool closed;
  EXPECT_TRUE(closed.Allocate(10, 1, getpid()).Null());
  EXPECT_EQ(closed.LargestBlock(), 0);
  EXPECT_EQ(closed.Block({0, 0x100}, 1), nullptr);
  EXPECT_EQ(closed.ReclaimDeadBlocks(), 0);
  closed.Free({0, 0x100});

  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  // Each row has a single bad value; the rest would pass. Node numbers 0 and 100 are out of range,
  // and a pid of 0 or -1 names no single process that could be the owner.
  struct Case {
    uint16_t size, node;
    int pid;
  } cases[] = {{0, 1, getpid()}, {10, 0, getpid()}, {10, 100, getpid()},
               {10, 1, 0},       {10, 1, -1},       {uint16_t(kData + 1), 1, getpid()}};
  for (const Case& c : cases) {
    EXPECT_TRUE(pool.Allocate(c.size, c.node, c.pid).Null())
        << c.size << " " << c.node << " " << c.pid;
    EXPECT_NE(pool.FailureText(), "");
  }
  EXPECT_EQ(pool.LargestBlock(), kData);
}

// Lays out a pool head by hand: the 8-byte mark, then four 32-bit numbers in the machine's byte
// order, up to byte 24. The rest stays zero, so the table holds no blocks. The size must be at
// least 24.
std::vector<uint8_t> Head(size_t size, uint32_t version, uint32_t total, uint32_t start,
                          uint32_t count) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), "TVXPOOL1", 8);
  uint32_t fields[] = {version, total, start, count};
  std::memcpy(bytes.data() + 8, fields, sizeof fields);
  return bytes;
}

TEST_F(CommonPoolTest, AnObjectThatIsNotOurPoolIsRefusedAndLeftUntouched) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise(4096);
  for (uint8_t& b : noise) b = uint8_t(random());
  std::vector<uint8_t> zeroTooBig(kCommonPoolMaxSize + 16, 0);
  std::vector<uint8_t> zeroTooSmall(kCommonPoolHeaderSize - 16, 0);
  std::vector<uint8_t> nearlyZero(kSmall, 0);
  // An all-zero object may be built into a pool, so a single byte set at the very end shows that
  // more than the head has to be zero for that.
  nearlyZero[kSmall - 1] = 1;
  const uint32_t h = kCommonPoolHeaderSize, n = kCommonPoolBlocks;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"other bytes", noise},
      {"too big", zeroTooBig},
      {"too small", zeroTooSmall},
      {"zeros but for one byte", nearlyZero},
      {"another version", Head(kSmall, 2, kSmall, h, n)},
      {"head says another size", Head(kSmall, 1, kSmall + 16, h, n)},
      {"head says another data start", Head(kSmall, 1, kSmall, h + 16, n)},
      {"head says another table", Head(kSmall, 1, kSmall, h, n / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(MakeRaw(c.bytes));
    CommonPool pool;
    EXPECT_FALSE(pool.Open(name_, kSmall));
    EXPECT_FALSE(pool.IsOpen());
    EXPECT_NE(pool.FailureText().find(name_), std::string::npos) << pool.FailureText();
    EXPECT_TRUE(ReadRaw() == c.bytes);
    shm_unlink(name_.c_str());
  }
}

TEST_F(CommonPoolTest, AnEmptyObjectIsBuiltByWhoeverFindsIt) {
  // Made but never sized, as when its creator has not got to it yet: built at our size.
  ASSERT_TRUE(MakeRaw({}));
  CommonPool first;
  ASSERT_TRUE(first.Open(name_, kSmall)) << first.FailureText();
  EXPECT_EQ(first.LargestBlock(), kData);
  first.Close();
  shm_unlink(name_.c_str());

  // Sized but all zeros, as when its builder died before the head: built at that size.
  ASSERT_TRUE(MakeRaw(std::vector<uint8_t>(kSmall + 512, 0)));
  CommonPool second;
  ASSERT_TRUE(second.Open(name_, kSmall)) << second.FailureText();
  EXPECT_EQ(second.LargestBlock(), kData + 512);
}

TEST_F(CommonPoolTest, NodesStartingTogetherBuildOnePool) {
  // The report pipe carries the addresses to the parent; hold carries no data, its end of file
  // tells the children that they may leave.
  int report[2], hold[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(hold), 0);
  std::vector<pid_t> starters;
  for (int i = 0; i < 4; ++i) {
    starters.push_back(Spawn([&, i]() {
      close(report[0]);
      // Without this the child would itself keep the write end open, and its read below would
      // never reach end of file.
      close(hold[1]);
      CommonPool pool;
      if (!pool.Open(name_, kSmall)) return 2;
      PoolAddress a = pool.Allocate(100, uint16_t(i + 1), getpid());
      uint8_t* p = pool.Block(a, 100);
      if (p == nullptr) return 3;
      std::memset(p, i + 1, 100);
      if (write(report[1], &a, sizeof a) != ssize_t(sizeof a)) return 4;
      // Alive until the parent has looked: a later start frees the blocks of the dead.
      char end;
      return read(hold[0], &end, 1) == 0 ? 0 : 5;
    }));
  }
  close(report[1]);
  close(hold[0]);
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  std::vector<int> seen;
  PoolAddress a;
  while (seen.size() < 4 && read(report[0], &a, sizeof a) == ssize_t(sizeof a)) {
    uint8_t* p = pool.Block(a, 100);
    ASSERT_NE(p, nullptr);
    seen.push_back(p[0]);
    EXPECT_EQ(p[99], p[0]);
  }
  close(report[0]);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(pool.LargestBlock(), kData - 4 * 112);
  close(hold[1]);
  for (pid_t pid : starters) EXPECT_EQ(Reap(pid), 0);
  // The children left without freeing, and closing a pool keeps its blocks, so the four entries
  // are still there to be reclaimed.
  EXPECT_EQ(pool.ReclaimDeadBlocks(), 4);
  EXPECT_EQ(pool.LargestBlock(), kData);
}

TEST_F(CommonPoolTest, DamagedTableEntriesCountAsNoBlocks) {
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  uint8_t* raw = MapRaw(kSmall);
  ASSERT_NE(raw, nullptr);
  auto put = [&](int index, RawEntry e) {
    std::memcpy(raw + kCommonPoolTableOffset + size_t(index) * kCommonPoolEntrySize, &e, sizeof e);
  };
  const uint32_t h = kCommonPoolHeaderSize, end = kSmall;
  const int32_t me = getpid();
  // Every entry names this live process as owner, so it can be turned down only for its own fault
  // and not as a dead holder's. For the wrapping size, h + 16 + 0xFFFFFFF0 is h again in 32 bits,
  // which a plain check of the end would let through.
  struct Case {
    const char* what;
    RawEntry entry;
  } cases[] = {
      {"starts past the end", {end + 16, 16, me, 1, 1, 0}},
      {"runs past the end", {h, kData + 1, me, 1, 1, 0}},
      {"size wraps around", {h + 16, 0xFFFFFFF0u, me, 1, 1, 0}},
      {"not on a paragraph", {h + 8, 16, me, 1, 1, 0}},
      {"in the head", {16, 64, me, 1, 1, 0}},
      {"no size", {h, 0, me, 1, 1, 0}},
      {"node 0", {h, 16, me, 0, 1, 0}},
      {"node 200", {h, 16, me, 200, 1, 0}},
      {"odd in-use byte", {h, 16, me, 1, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(5, c.entry);
    EXPECT_EQ(pool.Block({0, uint16_t(c.entry.offset / 16)}, 1), nullptr);
    EXPECT_EQ(pool.LargestBlock(), kData);
    // Takes the entire data area, which works only if the bad entry blocks nothing; freeing it
    // again leaves an empty pool for the next row.
    PoolAddress a = pool.Allocate(uint16_t(kData), 1, me);
    ASSERT_FALSE(a.Null()) << pool.FailureText();
    EXPECT_EQ(a.Byte(), h);
    std::memset(pool.Block(a, kData), 0x33, kData);
    pool.Free(a);
  }

  // Two live entries that overlap: the space after both is all that is free.
  put(5, {h, 512, me, 1, 1, 0});
  put(6, {h + 256, 512, me, 2, 1, 0});
  EXPECT_EQ(pool.LargestBlock(), kData - 768);
  // Node 3 owns neither entry, so allocating for it does not remove them.
  PoolAddress tail = pool.Allocate(uint16_t(kData - 768), 3, me);
  EXPECT_EQ(tail.Byte(), h + 768);

  // A table of noise: nothing crashes and whatever is handed out lies inside the data.
  std::mt19937 random(11);
  // At least about a quarter of the bytes become 1, so in-use bytes often say yes and more entries
  // look live. The fixed seed repeats the same noise in each run.
  for (size_t i = kCommonPoolTableOffset; i < kCommonPoolHeaderSize; ++i)
    raw[i] = uint8_t(random() % 4 == 0 ? 1 : random());
  pool.ReclaimDeadBlocks();
  uint16_t largest = pool.LargestBlock();
  EXPECT_LE(largest, kData);
  if (largest > 0) {
    PoolAddress a = pool.Allocate(largest, 4, me);
    ASSERT_FALSE(a.Null());
    EXPECT_GE(a.Byte(), h);
    EXPECT_LE(a.Byte() + largest, end);
  }

  // A head overwritten while open: the pool refuses to go on with it.
  raw[0] = 'X';
  EXPECT_EQ(pool.LargestBlock(), 0);
  EXPECT_TRUE(pool.Allocate(16, 1, me).Null());
  EXPECT_NE(pool.FailureText().find("overwritten"), std::string::npos) << pool.FailureText();
}

TEST_F(CommonPoolTest, ConcurrentAllocationsNeverOverlap) {
  // Four children with 20 nodes each use node numbers 1 to 80, which are also the fill marks: they
  // fit in a byte, differ between nodes and are never 0, the value of fresh bytes.
  constexpr int kChildren = 4, kNodesEach = 20, kRounds = 300;
  const size_t size = kCommonPoolHeaderSize + 16384;
  {
    CommonPool make;
    ASSERT_TRUE(make.Open(name_, size)) << make.FailureText();
  }
  std::vector<pid_t> workers;
  for (int c = 0; c < kChildren; ++c) {
    workers.push_back(Spawn([&, c]() {
      CommonPool pool;
      if (!pool.Open(name_, size)) return 2;
      struct Held {
        uint8_t* bytes = nullptr;
        uint16_t size = 0;
      };
      std::vector<Held> held(kNodesEach);
      std::mt19937 random(unsigned(c + 1));
      // True while the whole block still carries the mark of node n; an overlapping block of
      // another worker would have cleared or overwritten some of it. A node without a block has
      // size 0 and passes.
      auto intact = [&](int n) {
        uint8_t mark = uint8_t(c * kNodesEach + n + 1);
        for (uint16_t i = 0; i < held[size_t(n)].size; ++i)
          if (held[size_t(n)].bytes[i] != mark) return false;
        return true;
      };
      int got = 0;
      for (int round = 0; round < kRounds; ++round) {
        int n = int(random() % kNodesEach);
        uint16_t node = uint16_t(c * kNodesEach + n + 1);
        if (!intact(n)) return 3;
        // Sizes run from 16 to 415 bytes. If all 80 nodes held a block of average size, a bit over
        // 200, they would need more than the 16384 bytes, so a refusal is a normal outcome.
        uint16_t want = uint16_t(16 + random() % 400);
        PoolAddress a = pool.Allocate(want, node, getpid());
        // Allocate may give up the node's old block even when it returns none, so the pointer is
        // forgotten before the result is looked at; a later check through it could read another
        // worker's bytes.
        held[size_t(n)] = Held{};
        if (a.Null()) continue;
        uint8_t* p = pool.Block(a, want);
        if (p == nullptr) return 4;
        for (uint16_t i = 0; i < want; ++i)
          if (p[i] != 0) return 5;
        std::memset(p, node, want);
        held[size_t(n)] = Held{p, want};
        ++got;
      }
      for (int n = 0; n < kNodesEach; ++n)
        if (!intact(n)) return 3;
      return got > 0 ? 0 : 6;
    }));
  }
  for (pid_t pid : workers) EXPECT_EQ(Reap(pid), 0);
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, size)) << pool.FailureText();
  EXPECT_GT(pool.ReclaimDeadBlocks(), 0);
  EXPECT_EQ(pool.LargestBlock(), 16384);
}

// Chat lines pass through the pool: nobody else may read them, made new or left by an
// earlier build that made it readable.
TEST_F(CommonPoolTest, ThePoolIsPrivateToTheBoardsUser) {
  // With a mask of 0 the mode bits seen are the ones asked for; a mask of 022 would turn 0666 into
  // 0644. The mask holds for the whole process, so it is put back at the end.
  const mode_t mask = umask(0);
  CommonPool made;
  ASSERT_TRUE(made.Open(name_, kSmall)) << made.FailureText();
  struct stat st;
  std::vector<uint8_t> before = ReadRaw();
  int fd = shm_open(name_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  made.Close();
  CommonPool again;
  ASSERT_TRUE(again.Open(name_, kSmall)) << again.FailureText();
  fd = shm_open(name_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  close(fd);
  EXPECT_TRUE(ReadRaw() == before);
  umask(mask);
}

// Another user's object of the pool's name, however open and however much like a pool:
// refused with its name, never mapped, left as it was.
TEST_F(CommonPoolTest, AnotherUsersObjectIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Every field of this head is right, so the owner is the one thing left to refuse it for.
  const std::vector<uint8_t> pool =
      Head(kSmall, 1, kSmall, kCommonPoolHeaderSize, kCommonPoolBlocks);
  pid_t maker = Spawn([&]() {
    // The group goes first, since after setuid the child is no longer root and may not change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0) return 3;
    if (ftruncate(fd, off_t(pool.size())) != 0) return 4;
    if (pwrite(fd, pool.data(), pool.size(), 0) != ssize_t(pool.size())) return 5;
    return 0;
  });
  ASSERT_EQ(Reap(maker), 0);
  CommonPool victim;
  EXPECT_FALSE(victim.Open(name_, kSmall));
  EXPECT_FALSE(victim.IsOpen());
  EXPECT_NE(victim.FailureText().find(name_), std::string::npos) << victim.FailureText();
  EXPECT_NE(victim.FailureText().find("65534"), std::string::npos) << victim.FailureText();
  EXPECT_TRUE(ReadRaw() == pool);
}

// The object cut short under nodes that have it mapped: the next touch of the lost bytes
// does not kill the node, and the pool refuses every later call.
TEST_F(CommonPoolTest, APoolCutShortUnderTheNodesKillsNobody) {
  {
    CommonPool make;
    ASSERT_TRUE(make.Open(name_, kSmall)) << make.FailureText();
  }
  int ready[2], cut[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(cut), 0);
  // Runs in a child because touching a mapped page beyond the object's end raises SIGBUS; should
  // that kill it, Reap returns 128 plus the signal number and the test program lives on to report
  // it.
  pid_t node = Spawn([&]() {
    CommonPool pool;
    if (!pool.Open(name_, kSmall)) return 2;
    PoolAddress a = pool.Allocate(500, 1, getpid());
    uint8_t* p = pool.Block(a, 500);
    if (p == nullptr) return 3;
    std::memset(p, 7, 500);
    char byte = 1;
    // Tells the parent that the block is in use, then waits until the object has been cut; without
    // this order the writes below could come too early and prove nothing.
    if (write(ready[1], &byte, 1) != 1 || read(cut[0], &byte, 1) != 1) return 4;
    // The bytes are gone from the object: this is where a node died of SIGBUS.
    std::memset(p, 9, 500);
    volatile uint8_t look = p[499];
    (void)look;
    if (pool.Block(a, 500) != nullptr) return 5;
    if (pool.LargestBlock() != 0) return 6;
    if (pool.FailureText().find("cut") == std::string::npos) return 7;
    return 0;
  });
  ASSERT_GT(node, 0);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  int fd = shm_open(name_.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  close(fd);
  ASSERT_EQ(write(cut[1], &byte, 1), 1);
  EXPECT_EQ(Reap(node), 0);

  // Cut to a size that still holds its head: refused by the look at its size.
  shm_unlink(name_.c_str());
  CommonPool pool;
  ASSERT_TRUE(pool.Open(name_, kSmall)) << pool.FailureText();
  PoolAddress a = pool.Allocate(100, 2, getpid());
  ASSERT_NE(pool.Block(a, 100), nullptr);
  fd = shm_open(name_.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(kCommonPoolHeaderSize)), 0);
  close(fd);
  EXPECT_EQ(pool.Block(a, 100), nullptr);
  EXPECT_NE(pool.FailureText().find("cut to"), std::string::npos) << pool.FailureText();
}

TEST(PoolSizeFromText, ParsesCutsAndRefuses) {
  const size_t h = kCommonPoolHeaderSize;
  // Room for a block of 564 bytes: the head and 576 bytes.
  const size_t least = PoolSizeFor(564);
  EXPECT_EQ(least, h + 576);
  const std::string exactlyTheHead = std::to_string(h);
  const std::string exactlyLeast = std::to_string(least);
  const std::string oneShort = std::to_string(least - 1);
  // Spaces around the number are dropped; otherwise plain decimal digits alone count. Too large a
  // number is cut to the maximum, even one too long for 64 bits, while one below the least size is
  // refused.
  struct Case {
    const char* text;
    bool ok;
    size_t size;
  } cases[] = {
      {nullptr, true, kCommonPoolDefaultSize},
      {"", true, kCommonPoolDefaultSize},
      {"  ", true, kCommonPoolDefaultSize},
      {"4096", true, 4096},
      {" 8192 ", true, 8192},
      {exactlyLeast.c_str(), true, least},
      {oneShort.c_str(), false, 0},
      {exactlyTheHead.c_str(), false, 0},  // a pool that no node's area fits: never made
      {"1048576", true, kCommonPoolMaxSize},
      {"1048577", true, kCommonPoolMaxSize},
      {"99999999999999999999999", true, kCommonPoolMaxSize},
      {"0", false, 0},
      {"100", false, 0},
      {"-4096", false, 0},
      {"+4096", false, 0},
      {"4096k", false, 0},
      {"40 96", false, 0},
      {"0x1000", false, 0},
      {"4096.0", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
    size_t size = 12345;
    std::string why;
    EXPECT_EQ(PoolSizeFromText(c.text, least, size, why), c.ok);
    if (c.ok) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find("TOLVEX_COMMON_SIZE"), std::string::npos) << why;
    }
  }
}

TEST(PoolPause, TheClockMovesOnAcrossSleepingPauses) {
  int64_t start = MonotonicMs();
  for (int attempt = 0; attempt < 8; ++attempt) PoolPause(attempt);
  EXPECT_GE(MonotonicMs(), start);
  // Past the yields each pause sleeps at least a millisecond.
  int64_t before = MonotonicMs();
  for (int attempt = 100; attempt < 110; ++attempt) PoolPause(attempt);
  // Ten sleeps make at least 10 ms; the limit of 9 leaves room for a clock read in whole
  // milliseconds.
  EXPECT_GE(MonotonicMs() - before, 9);
}

}  // namespace
}  // namespace tvx
