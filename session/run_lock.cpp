// One door per node number: the run lock is taken before anything of the node's is touched.
#include "platform/node_lock.h"
#include "session/door.h"
#include "sysop/text_utils.h"

namespace tvx {

void Door::HoldRunLock() {
  const std::string path = Tables.RunLockPath(Self.NodeNumber);
  switch (RunLock.Hold(path)) {
    case LockOutcome::HeldElsewhere:
      FatalError("Node " + NumText(Self.NodeNumber) + " is already running (lock held on " + path +
                 ")");
    case LockOutcome::Taken: Tables.KeepRunLock(&RunLock); break;
    // Where the file cannot be made the node runs as one of a build without the
    // lock would; registering in the chat reports the directory's trouble.
    case LockOutcome::Missing:
    case LockOutcome::Failed: break;
  }
}

}  // namespace tvx
