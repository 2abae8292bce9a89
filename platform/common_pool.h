// The board's common memory: one shared-memory object that every node maps, carved into
// blocks that other nodes find again by a segment:offset address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx {

// Layout of the object, for the tests and for anyone who inspects /dev/shm:
//   0   char[8]  magic "TVXPOOL1"
//   8   u32      version (1)
//   12  u32      total size of the object in bytes
//   16  u32      first byte of the data region (kCommonPoolHeaderSize)
//   20  u32      entries in the block table (kCommonPoolBlocks)
//   24  8 bytes  reserved, zero
//   32  the block table, kCommonPoolBlocks entries of 16 bytes:
//       u32 byte offset, u32 size, i32 pid, u16 node, u8 in use, u8 rings
//       (1: its owner rings the bell of every node it gives something, so that node
//       need not poll for it; 0: it gives no word)
// then the data region. All numbers in the host's order. Free space is what no live entry
// covers; the table has more entries than there are node numbers, so only damage fills it.
constexpr size_t kCommonPoolTableOffset = 32;
constexpr size_t kCommonPoolEntrySize = 16;
constexpr size_t kCommonPoolBlocks = 128;
constexpr size_t kCommonPoolHeaderSize =
    kCommonPoolTableOffset + kCommonPoolBlocks * kCommonPoolEntrySize;
constexpr size_t kCommonPoolDefaultSize = 65536;
// What segment:offset can reach.
constexpr size_t kCommonPoolMaxSize = 1u << 20;

// A real-mode style far pointer into the pool: byte = segment * 16 + offset, as CHAT.REC
// stores it (offset word, then segment word). 0:0 is no block.
struct PoolAddress {
  uint16_t Offset = 0, Segment = 0;
  bool Null() const { return Offset == 0 && Segment == 0; }
  uint32_t Byte() const { return uint32_t(Segment) * 16u + Offset; }
};

// One process's view of the pool. The bookkeeping is done under a whole-file lock on this
// object's own descriptor, so a forked child must open a pool of its own rather than use
// the parent's (they would share the lock). Not for use from several threads at once.
class CommonPool {
 public:
  CommonPool() = default;
  ~CommonPool();  // unmaps, closes; the object stays for the other nodes
  CommonPool(const CommonPool&) = delete;
  CommonPool& operator=(const CommonPool&) = delete;

  // Maps the pool named `name` ("/tolvex"), creating it with `createSize` bytes (mode
  // 0600) when it does not exist. False, with FailureText() saying why, when it cannot be
  // opened or mapped, when another user owns the object, or when it is not a pool of ours
  // (wrong magic, version or size): nothing is written to an object that is not ours.
  // A pool of ours that others may read is made private again.
  bool Open(const std::string& name, size_t createSize);
  bool IsOpen() const { return base_ != nullptr; }
  void Close();
  // Bytes for blocks in all, used or not (the object's size less its head).
  size_t DataSize() const {
    return size_ > kCommonPoolHeaderSize ? size_ - kCommonPoolHeaderSize : 0;
  }
  // The object's name as a path, for messages: "/dev/shm/tolvex".
  std::string ObjectPath() const;
  // The largest block that Allocate could give now, in bytes, at most 65535. Blocks of
  // processes that are gone count as free (they are freed first). 0 when the pool is not
  // open, its lock cannot be had or the block table is full.
  uint16_t LargestBlock();
  // A block of `size` bytes, zero-filled, for node `node` (1-99) of process `pid`; first
  // frees every block still held for that node and every block whose process is gone.
  // Null when there is no room, or on bad arguments (FailureText says which). `rings`:
  // the owner rings the bell of each node it gives something.
  PoolAddress Allocate(uint16_t size, uint16_t node, int pid, bool rings = false);
  // Gives the block back; an address that is not a live block is ignored.
  void Free(PoolAddress address);
  // The block's bytes when `address` is the start of a live block at least `size` long,
  // else nullptr; `blockSize` gets the block's whole size. The pointer stays inside the
  // mapping for as long as the pool is open, even when another node frees the block
  // later, and even when the object is cut short under the nodes: the mapping is then
  // replaced by private memory and the pool refuses every later call.
  uint8_t* Block(PoolAddress address, size_t size, size_t* blockSize = nullptr);
  // Frees the blocks of processes that are gone; returns how many.
  int ReclaimDeadBlocks();
  // Whether every live block's owner rings the bell: false while any block of a node that
  // gives no word is held by a live process (or the pool cannot be looked at). Blocks of
  // processes that are gone are freed only among those, so the usual look asks nobody.
  bool EveryOwnerRings();
  // The pool's name and the reason of the last failure ("" if none).
  std::string FailureText() const;

 private:
  class Guard;
  bool Fail(const std::string& reason);
  bool FailErrno(const char* what, int err);
  // Frees table entries that are damaged, belong to a process that is gone, or (when
  // node is not 0) to `node`. Needs the lock. Returns how many were freed.
  int FreeStale(uint16_t node);
  // Largest run of data bytes no live block covers, and where it starts; best fit for
  // `want` when not 0. Needs the lock.
  uint32_t FindGap(uint32_t want, uint32_t& start) const;
  int FreeEntry() const;

  bool CheckSize();  // false once the object is shorter than the mapping
  // Open's steps: the object opened as ours and private; under its lock, how large it is
  // and whether it is to be built (false: refused, and closed); the head written.
  bool OpenPrivateObject(const std::string& name);
  bool MeasureLocked(size_t createSize, size_t& size, bool& build);
  void BuildHead();

  int fd_ = -1;
  int mapSlot_ = -1;  // in the table of mappings the SIGBUS handler knows
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  std::string name_;
  std::string failure_;
};

// The pool's size from TOLVEX_COMMON_SIZE's text: unset or empty 65536; a text that is not
// a whole number, or below `minimum` (a pool with room for one block of the caller's),
// gives false with a reason; above 1 MiB is cut to 1 MiB.
bool PoolSizeFromText(const char* text, size_t minimum, size_t& size, std::string& why);
// The smallest pool with room for one block of `blockSize` bytes.
size_t PoolSizeFor(size_t blockSize);

// For bounded waits in the exchange layer (with MonotonicMs for the clock): a short pause,
// a yield for the first tries, then a sleep of about 1 ms.
void PoolPause(int attempt);
// This process, as the pool records a block's holder.
int PoolProcessId();
// Whether the process `pid` has ended (a zombie counts as ended).
bool PoolProcessGone(int pid);

}  // namespace tvx
