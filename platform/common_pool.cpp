#include "platform/common_pool.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/monotonic_clock.h"

namespace tvx {

namespace {

constexpr char kMagic[8] = {'T', 'V', 'X', 'P', 'O', 'O', 'L', '1'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFixedHeadSize = 24;
// The bookkeeping takes microseconds; a holder this slow is a stopped or stuck node, and
// waiting for it for ever would hang this one too.
constexpr int64_t kLockWaitMs = 3000;
constexpr int kYieldTries = 8;

static_assert(kCommonPoolHeaderSize % 16 == 0, "blocks start on a paragraph");
static_assert(kCommonPoolMaxSize - 1 <= 0xFFFFu * 16u + 15u, "every byte has an address");

struct Entry {
  uint32_t offset;
  uint32_t size;
  int32_t pid;
  uint16_t node;
  uint8_t inUse;
  uint8_t rings;
};
static_assert(sizeof(Entry) == kCommonPoolEntrySize, "table entry layout");

uint32_t RoundUp16(uint64_t n) {
  return uint32_t(std::min<uint64_t>((n + 15) & ~uint64_t(15), UINT32_MAX & ~15u));
}

void PutU32(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, sizeof value);
}

uint32_t GetU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A copy, so that what is checked is what is used even if a careless writer elsewhere
// changes the table meanwhile.
Entry ReadEntry(const uint8_t* base, int index) {
  Entry e;
  std::memcpy(&e, base + kCommonPoolTableOffset + size_t(index) * sizeof(Entry), sizeof e);
  return e;
}

void WriteEntry(uint8_t* base, int index, const Entry& e) {
  std::memcpy(base + kCommonPoolTableOffset + size_t(index) * sizeof(Entry), &e, sizeof e);
}

// A live entry that lies wholly in the data region on a paragraph boundary; anything else
// is damage and is treated as no block.
bool Sane(const Entry& e, size_t poolSize) {
  return e.inUse == 1 && e.offset >= kCommonPoolHeaderSize && e.offset % 16 == 0 &&
         e.offset <= poolSize && e.size <= poolSize - e.offset && e.size > 0 && e.size <= 0xFFFF &&
         e.node >= 1 && e.node <= 99 && e.pid > 0;
}

// A zombie still answers kill(pid, 0), yet it will never free its block.
bool IsZombie(int pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n;
  do n = ::read(fd, text, sizeof text - 1);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The command name in parentheses may hold anything; the state follows the last ')'.
  const char* close = std::strrchr(text, ')');
  return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

bool ProcessGone(int pid) {
  // kill(0) and kill(-n) would ask about whole process groups.
  if (pid <= 0) return true;
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  return IsZombie(pid);
}

// Bounded: a node stopped while it holds the lock must not hang the others.
// err is 0 when the holder kept it too long.
bool LockPool(int fd, int& err) {
  int64_t deadline = MonotonicMs() + kLockWaitMs;
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    err = errno;
    if (err != EINTR && err != EWOULDBLOCK) return false;
    err = 0;
    if (MonotonicMs() >= deadline) return false;
    PoolPause(attempt);
  }
}

void UnlockPool(int fd) {
  while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
  }
}

// The mappings of open pools, for the SIGBUS handler: an object cut short under its
// mappings faults on the bytes past its new end, and the handler puts private zeros
// in the mapping's place, so the access goes on and the pool is refused from then on.
constexpr int kMapSlots = 16;
struct MapSlot {
  std::atomic<uintptr_t> Base{0};
  std::atomic<size_t> Size{0};
  std::atomic<bool> Cut{false};
};
MapSlot gMaps[kMapSlots];
struct sigaction gOldBus;
std::atomic<bool> gBusHandled{false};
static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<size_t>::is_always_lock_free,
              "used in a signal handler");

void OnBus(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0) {
    for (MapSlot& slot : gMaps) {
      const uintptr_t base = slot.Base.load();
      const size_t size = slot.Size.load();
      if (base == 0 || at < base || at - base >= size) continue;
      // The pool's own address, kept as a number so the handler can read it atomically.
      void* start = reinterpret_cast<void*>(base);  // NOLINT(performance-no-int-to-ptr)
      void* again = ::mmap(start, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (again == MAP_FAILED) break;
      slot.Cut.store(true);
      return;
    }
  }
  // Not a pool's: whatever was there before deals with it.
  if ((gOldBus.sa_flags & SA_SIGINFO) != 0 && gOldBus.sa_sigaction != nullptr) {
    gOldBus.sa_sigaction(sig, info, context);
    return;
  }
  if (gOldBus.sa_handler != SIG_DFL && gOldBus.sa_handler != SIG_IGN) {
    gOldBus.sa_handler(sig);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  if (info->si_code <= 0) ::raise(SIGBUS);  // sent, not a fault that comes again
}

void HandleBus() {
  if (gBusHandled.exchange(true)) return;
  struct sigaction action {};
  action.sa_sigaction = OnBus;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &gOldBus);
}

int WatchMapping(uint8_t* base, size_t size) {
  HandleBus();
  for (int i = 0; i < kMapSlots; ++i) {
    uintptr_t none = 0;
    // A free slot's size is 0, so the handler passes it by until the size is in.
    if (!gMaps[i].Base.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(base))) continue;
    gMaps[i].Cut.store(false);
    gMaps[i].Size.store(size);
    return i;
  }
  return -1;  // more pools than slots: this one goes unguarded
}

void ForgetMapping(int slot) {
  if (slot < 0) return;
  gMaps[slot].Size.store(0);
  gMaps[slot].Base.store(0);
}

bool AllZero(int fd, size_t size) {
  std::vector<uint8_t> chunk(65536);
  for (size_t at = 0; at < size;) {
    ssize_t n = ::pread(fd, chunk.data(), std::min(chunk.size(), size - at), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i)
      if (chunk[size_t(i)] != 0) return false;
    at += size_t(n);
  }
  return true;
}

}  // namespace

// Holds the pool's lock for one operation, and refuses a pool whose head was overwritten
// since it was opened.
class CommonPool::Guard {
 public:
  explicit Guard(CommonPool& pool) : pool_(pool) {
    if (!pool.IsOpen()) {
      pool.Fail("not open");
      return;
    }
    int err = 0;
    if (!LockPool(pool.fd_, err)) {
      pool.FailErrno("the pool's lock", err);
      return;
    }
    locked_ = true;
    if (!pool.CheckSize()) return;
    if (std::memcmp(pool.base_, kMagic, sizeof kMagic) != 0) {
      pool.Fail("the pool's head was overwritten; it is used no more");
      return;
    }
    ok_ = true;
  }
  ~Guard() {
    if (locked_) UnlockPool(pool_.fd_);
  }
  bool Ok() const { return ok_; }

 private:
  CommonPool& pool_;
  bool locked_ = false;
  bool ok_ = false;
};

CommonPool::~CommonPool() {
  Close();
}

void CommonPool::Close() {
  ForgetMapping(mapSlot_);
  mapSlot_ = -1;
  if (base_ != nullptr) ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  // Closing the one descriptor also lets go of its lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CommonPool::Fail(const std::string& reason) {
  failure_ = reason;
  return false;
}

bool CommonPool::FailErrno(const char* what, int err) {
  return Fail(std::string(what) + ": " +
              (err == 0 ? std::string("held by another node for too long")
                        : std::string(std::strerror(err))));
}

bool CommonPool::CheckSize() {
  if (mapSlot_ >= 0 && gMaps[mapSlot_].Cut.load())
    return Fail("was cut short under the nodes; it is used no more");
  struct stat st;
  if (::fstat(fd_, &st) != 0) return FailErrno("fstat", errno);
  if (st.st_size < off_t(size_)) {
    return Fail("was cut to " + std::to_string(st.st_size) +
                " bytes under the nodes; it is used no more");
  }
  return true;
}

std::string CommonPool::ObjectPath() const {
  return "/dev/shm/" + name_.substr(std::min(name_.find_first_not_of('/'), name_.size()));
}

bool CommonPool::Open(const std::string& name, size_t createSize) {
  Close();
  name_ = name;
  failure_.clear();
  if (createSize < kCommonPoolHeaderSize || createSize > kCommonPoolMaxSize)
    return Fail("a pool of " + std::to_string(createSize) + " bytes cannot be made");
  if (!OpenPrivateObject(name)) return false;
  // Whoever finds the object empty under the lock builds it, and builds it whole before it
  // lets go: so who created the name does not matter, and no opener ever sees half a pool
  // unless its builder died in the middle, which leaves it all zeros (see below).
  int err = 0;
  if (!LockPool(fd_, err)) {
    FailErrno("the pool's lock", err);
    Close();
    return false;
  }
  size_t size = 0;
  bool build = false;
  if (!MeasureLocked(createSize, size, build)) return false;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    const std::string why = std::string("cannot map it: ") + std::strerror(errno);
    Close();  // lets go of the lock as well
    return Fail(why);
  }
  base_ = static_cast<uint8_t*>(map);
  size_ = size;
  mapSlot_ = WatchMapping(base_, size_);
  // Cut short between the look at its size and the mapping: nothing of it is touched.
  if (!CheckSize()) {
    const std::string why = failure_;
    Close();
    return Fail(why);
  }
  if (build) BuildHead();
  UnlockPool(fd_);
  return true;
}

bool CommonPool::OpenPrivateObject(const std::string& name) {
  int fd;
  // Chat lines pass through it: nobody but the board's user reads it.
  do fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno("cannot open", errno);
  fd_ = fd;
  // Before its lock is asked for: a stranger's object must not even hold us up.
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    Close();
    return FailErrno("fstat", err);
  }
  if (st.st_uid != ::geteuid()) {
    Close();
    return Fail("belongs to user " + std::to_string(st.st_uid) + ", not to this board's user " +
                std::to_string(::geteuid()) + "; remove it, or name another pool");
  }
  // One of an earlier build that others could read.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd_, 0600) != 0) {
    const int err = errno;
    Close();
    return FailErrno("cannot make it private", err);
  }
  return true;
}

bool CommonPool::MeasureLocked(size_t createSize, size_t& size, bool& build) {
  auto refuse = [this](const std::string& reason) {
    Close();  // lets go of the lock as well
    return Fail(reason);
  };
  struct stat st;
  if (::fstat(fd_, &st) != 0) return refuse(std::string("fstat: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("not a shared-memory object");
  size = size_t(st.st_size);
  build = false;
  if (st.st_size == 0) {
    int rc;
    do rc = ::ftruncate(fd_, off_t(createSize));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return refuse(std::string("cannot size it: ") + std::strerror(errno));
    size = createSize;
    build = true;
    return true;
  }
  if (st.st_size < off_t(kCommonPoolHeaderSize) || st.st_size > off_t(kCommonPoolMaxSize))
    return refuse("is " + std::to_string(st.st_size) + " bytes, not a pool of ours");
  uint8_t head[kFixedHeadSize];
  ssize_t n;
  do n = ::pread(fd_, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  if (n != ssize_t(sizeof head)) return refuse("cannot read its head");
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) {
    // All zeros is a builder that died between sizing and writing the head: nothing
    // lives there, so building it now loses nothing. Other bytes are somebody else's.
    if (!AllZero(fd_, size)) return refuse("not a pool of ours (other bytes)");
    build = true;
    return true;
  }
  if (GetU32(head + 8) != kVersion)
    return refuse("a pool of version " + std::to_string(GetU32(head + 8)) + ", not " +
                  std::to_string(kVersion));
  if (GetU32(head + 12) != size || GetU32(head + 16) != kCommonPoolHeaderSize ||
      GetU32(head + 20) != kCommonPoolBlocks)
    return refuse("its head does not match its size of " + std::to_string(size) + " bytes");
  return true;
}

void CommonPool::BuildHead() {
  std::memset(base_ + sizeof kMagic, 0, kCommonPoolHeaderSize - sizeof kMagic);
  PutU32(base_ + 8, kVersion);
  PutU32(base_ + 12, uint32_t(size_));
  PutU32(base_ + 16, kCommonPoolHeaderSize);
  PutU32(base_ + 20, kCommonPoolBlocks);
  // The magic last: it is what says the rest is there.
  std::memcpy(base_, kMagic, sizeof kMagic);
}

int CommonPool::FreeStale(uint16_t node) {
  int freed = 0;
  for (int i = 0; i < int(kCommonPoolBlocks); ++i) {
    Entry e = ReadEntry(base_, i);
    if (e.inUse == 0) continue;
    if (Sane(e, size_) && e.node != node && !ProcessGone(e.pid)) continue;
    WriteEntry(base_, i, Entry{});
    ++freed;
  }
  return freed;
}

int CommonPool::FreeEntry() const {
  for (int i = 0; i < int(kCommonPoolBlocks); ++i)
    if (ReadEntry(base_, i).inUse == 0) return i;
  return -1;
}

uint32_t CommonPool::FindGap(uint32_t want, uint32_t& start) const {
  std::vector<Entry> live;
  for (int i = 0; i < int(kCommonPoolBlocks); ++i) {
    Entry e = ReadEntry(base_, i);
    if (Sane(e, size_)) live.push_back(e);
  }
  std::sort(live.begin(), live.end(),
            [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  // Free space is whatever no live block covers, so freed neighbours merge by themselves;
  // the running end keeps a damaged overlap from opening a gap inside a block.
  uint32_t largest = 0;
  uint32_t best = 0;
  bool found = false;
  start = 0;
  uint32_t from = kCommonPoolHeaderSize;
  auto consider = [&](uint32_t gapStart, uint32_t gapEnd) {
    if (gapEnd <= gapStart) return;
    uint32_t length = gapEnd - gapStart;
    largest = std::max(largest, length);
    if (want != 0 && length >= want && (!found || length < best)) {
      best = length;
      start = gapStart;
      found = true;
    }
  };
  for (const Entry& e : live) {
    consider(from, e.offset);
    from = std::max(from, RoundUp16(uint64_t(e.offset) + e.size));
  }
  consider(from, uint32_t(size_));
  if (want != 0) return found ? best : 0;
  return largest;
}

uint16_t CommonPool::LargestBlock() {
  Guard guard(*this);
  if (!guard.Ok()) return 0;
  FreeStale(0);
  if (FreeEntry() < 0) return 0;
  uint32_t start;
  return uint16_t(std::min<uint32_t>(FindGap(0, start), 0xFFFF));
}

PoolAddress CommonPool::Allocate(uint16_t size, uint16_t node, int pid, bool rings) {
  if (size == 0 || node < 1 || node > 99 || pid <= 0) {
    Fail("no block for size " + std::to_string(size) + ", node " + std::to_string(node) +
         ", process " + std::to_string(pid));
    return PoolAddress{};
  }
  Guard guard(*this);
  if (!guard.Ok()) return PoolAddress{};
  FreeStale(node);
  int index = FreeEntry();
  if (index < 0) {
    Fail("the block table is full");
    return PoolAddress{};
  }
  uint32_t start;
  // Best fit: the blocks are mostly of one size, and the big gaps stay big for the rest.
  if (FindGap(size, start) == 0) {
    Fail("no free block of " + std::to_string(size) + " bytes");
    return PoolAddress{};
  }
  std::memset(base_ + start, 0, size);
  WriteEntry(base_, index, Entry{start, size, int32_t(pid), node, 1, uint8_t(rings ? 1 : 0)});
  PoolAddress address;
  address.Segment = uint16_t(start / 16);
  address.Offset = uint16_t(start % 16);
  return address;
}

void CommonPool::Free(PoolAddress address) {
  if (address.Null()) return;
  Guard guard(*this);
  if (!guard.Ok()) return;
  for (int i = 0; i < int(kCommonPoolBlocks); ++i) {
    Entry e = ReadEntry(base_, i);
    if (e.inUse != 0 && e.offset == address.Byte()) WriteEntry(base_, i, Entry{});
  }
}

uint8_t* CommonPool::Block(PoolAddress address, size_t size, size_t* blockSize) {
  if (address.Null()) return nullptr;
  Guard guard(*this);
  if (!guard.Ok()) return nullptr;
  for (int i = 0; i < int(kCommonPoolBlocks); ++i) {
    Entry e = ReadEntry(base_, i);
    if (Sane(e, size_) && e.offset == address.Byte() && size <= e.size) {
      if (blockSize != nullptr) *blockSize = e.size;
      return base_ + e.offset;
    }
  }
  return nullptr;
}

int CommonPool::ReclaimDeadBlocks() {
  Guard guard(*this);
  if (!guard.Ok()) return 0;
  return FreeStale(0);
}

bool CommonPool::EveryOwnerRings() {
  Guard guard(*this);
  if (!guard.Ok()) return false;
  bool every = true;
  for (int i = 0; i < int(kCommonPoolBlocks); ++i) {
    Entry e = ReadEntry(base_, i);
    if (!Sane(e, size_) || e.rings == 1) continue;
    // A silent node that died would keep every other node polling for good.
    if (ProcessGone(e.pid)) {
      WriteEntry(base_, i, Entry{});
      continue;
    }
    every = false;
  }
  return every;
}

std::string CommonPool::FailureText() const {
  if (failure_.empty()) return std::string();
  return name_ + ": " + failure_;
}

size_t PoolSizeFor(size_t blockSize) {
  return kCommonPoolHeaderSize + RoundUp16(blockSize);
}

bool PoolSizeFromText(const char* text, size_t minimum, size_t& size, std::string& why) {
  minimum = std::max(minimum, kCommonPoolHeaderSize);
  std::string t = text == nullptr ? std::string() : std::string(text);
  size_t first = t.find_first_not_of(" \t");
  if (first == std::string::npos) {
    size = kCommonPoolDefaultSize;
    return true;
  }
  size_t last = t.find_last_not_of(" \t");
  std::string digits = t.substr(first, last - first + 1);
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      why = "TOLVEX_COMMON_SIZE \"" + t + "\" is not a whole number of bytes";
      return false;
    }
    // Anything past the ceiling is cut to it anyway; stop before the number overflows.
    value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), kCommonPoolMaxSize + 1);
  }
  if (value < minimum) {
    why = "TOLVEX_COMMON_SIZE " + digits + " leaves no room for a node's area: at least " +
          std::to_string(minimum) + " bytes";
    return false;
  }
  size = std::min<uint64_t>(value, kCommonPoolMaxSize);
  return true;
}

void PoolPause(int attempt) {
  if (attempt < kYieldTries) {
    ::sched_yield();
    return;
  }
  // A signal cuts the pause short; the caller's wait is bounded and looks again.
  timespec pause{0, 1000L * 1000};
  ::nanosleep(&pause, nullptr);
}

int PoolProcessId() {
  return static_cast<int>(::getpid());
}

bool PoolProcessGone(int pid) {
  return ProcessGone(pid);
}

}  // namespace tvx
