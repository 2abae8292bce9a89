// Word from one node to another on the same machine that something waits in its area of
// the common memory, which gives no word of its own. A ring carries nothing: the owner
// only looks at its area sooner than its poll would.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// Each node of a pool listens on a datagram socket of the abstract namespace named after
// the pool and the node, so nothing is left on disk. Rings from another user are not
// counted. Where a node cannot listen, it goes on polling; a ring to a node that does not
// listen, or whose queue is full, is simply lost.
class NodeBell {
 public:
  NodeBell() = default;
  ~NodeBell();
  NodeBell(const NodeBell&) = delete;
  NodeBell& operator=(const NodeBell&) = delete;

  // Listens as node `node` (1-99) of the pool named `pool`; false when it cannot (the
  // address is taken, or no socket) or is not asked to (node 0), and the bell then
  // only rings the others of the pool.
  bool Listen(const std::string& pool, uint16_t node);
  bool Listening() const { return listenFd_ >= 0; }
  void Ring(uint16_t node);
  // Readable when a ring waits; -1 when not listening.
  int PollFd() const { return listenFd_; }
  // Takes every ring waiting, without blocking; true when one of this user's came.
  bool TakeRings();

 private:
  std::string pool_;
  int listenFd_ = -1;
  int sendFd_ = -1;
};

}  // namespace tvx
