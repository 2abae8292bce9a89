// Word from one node to another on the same machine that something waits in its area of
// the common memory, which gives no word of its own. A ring carries nothing: the owner
// only looks at its area sooner than its poll would.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// Each node of a board listens on a datagram socket NODEnn in a directory of the board's
// own that only the board's user may enter (mode 0700, made when missing): another user
// can neither take a node's name first nor ring it. Where there is no such directory or a
// node cannot listen, it goes on polling; a ring to a node that does not listen, or whose
// queue is full, is simply lost.
class NodeBell {
 public:
  NodeBell() = default;
  ~NodeBell();  // a node's own socket goes with it
  NodeBell(const NodeBell&) = delete;
  NodeBell& operator=(const NodeBell&) = delete;

  // False, and no bell, when `directory` cannot be made, is not a directory, belongs to
  // another user or lets others in; FailureText() says which.
  bool Open(const std::string& directory);
  bool IsOpen() const { return dirFd_ >= 0; }
  // Listens as node `node` (1-99); false when it cannot (the bell is not open, a live
  // listener has that node, no socket) or is not asked to (node 0), and the bell then
  // only rings the others.
  bool Listen(uint16_t node);
  bool Listening() const { return listenFd_ >= 0; }
  void Ring(uint16_t node);
  // Readable when a ring waits; -1 when not listening.
  int PollFd() const { return listenFd_; }
  // Takes the rings waiting, at most a queue's worth, without blocking; true when one of
  // this user's came. A flood of rings costs one look like a single one.
  bool TakeRings();
  const std::string& FailureText() const { return failure_; }

 private:
  int dirFd_ = -1;
  std::string directory_;
  int listenFd_ = -1;
  uint16_t listenNode_ = 0;
  int sendFd_ = -1;
  std::string failure_;
};

}  // namespace tvx
