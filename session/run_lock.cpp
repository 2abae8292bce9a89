// One door per node number: the run lock is taken before anything of the node's is touched.
#include "platform/node_lock.h"
#include "platform/text_utils.h"
#include "session/door.h"

namespace tvx {

void Door::HoldRunLock() {
  const std::string path = tables_.RunLockPath(settings_.Node.NodeNumber);
  switch (runLock_.Hold(path)) {
    case LockOutcome::HeldElsewhere:
      FatalError("Node " + NumText(settings_.Node.NodeNumber) +
                 " is already running (lock held on " + path + ")");
    case LockOutcome::Taken: tables_.KeepRunLock(&runLock_); break;
    // Where the file cannot be made the node runs as one of a build without the
    // lock would; registering in the chat reports the directory's trouble.
    case LockOutcome::Missing:
    case LockOutcome::Failed: break;
  }
}

}  // namespace tvx
