/*
 * Reads USERON.BBS once, then judges each claim by the name on its line and by its run lock.
 */
#include "gateway/node_collisions.h"

#include "platform/node_lock.h"
#include "platform/shared_file.h"
#include "records/board_file_names.h"
#include "records/user_on_record.h"

namespace tvx {

std::vector<std::string> NodeCollisions(const std::string& raDirectory,
                                        const std::string& chatDirectory,
                                        const std::vector<NodeClaim>& claims) {
  std::string board;
  SharedFile file;
  // If this fails, board stays empty, no line has a name, and only the locks can tell of a
  // collision.
  if (file.Open(UserOnFile(raDirectory), FileAccess::Read, FileShare::DenyWrite) == kDosOk)
    file.ReadAll(board);
  std::vector<std::string> whys;
  for (const NodeClaim& c : claims) {
    const std::string node = std::to_string(c.Node);
    const std::string run = RunLockFile(chatDirectory, c.Node);
    bool exists = false;
    // Node 3 starts at 2 * kSize. Node 0 wraps to a huge offset, so the test below checks Node
    // first; a line past the file's end has no name.
    const size_t at = static_cast<size_t>(c.Node - 1) * UserOnRecord::kSize;
    std::string name;
    if (c.Node >= 1 && at + UserOnRecord::kSize <= board.size())
      name = UserOnRecord::Decode(reinterpret_cast<const uint8_t*>(board.data()) + at).Name;
    std::string why;
    // The gateway itself, running, holds its node under its own name.
    if (name == c.Name)
      why.clear();
    else if (LockHeldElsewhere(run, exists))
      why =
          "something runs on that node now (" + run + " is locked" +
          (name.empty() ? std::string(")") : "; USERON.BBS has " + name + " on line " + node + ")");
    else if (!name.empty())
      why = "USERON.BBS has " + name + " on line " + node;
    // Pushed for a free node too, so whys[i] answers claims[i].
    whys.push_back(why);
  }
  return whys;
}

}  // namespace tvx
