// Reads a board's chat state from its shared files, and clears what dead nodes left.
#pragma once
#include <string>
#include <vector>

#include "tools/chat_state.h"

namespace tvx {

struct BoardPaths {
  std::string RaDirectory;    // ends in "/"
  std::string ChatDirectory;  // a prefix: "" or ends in "/"
  std::string ChatRec() const { return ChatDirectory + "CHAT.REC"; }
  std::string UserOn() const;
  std::string RunLock(int node) const;
  std::string Mailbox(int node) const;  // NODEnn.MSG
  std::string Yak(int node) const;      // NODEnn.INT
  std::string Notice(int node) const;   // NODEnn.RA in the RA directory
};

// Nodes 1-99 that have anything on record: a chat record not out of the chat, a name
// on the board, a run lock file or a mailbox.
std::vector<NodeState> ReadBoardState(const BoardPaths& paths);

// For each node whose process is gone: its CHAT.REC record and USERON.BBS line (when it
// died in the chat) are blanked and its mailboxes removed, under the door's locks, with
// the node's run lock held shared so it cannot start meanwhile. A running node and one
// without a run lock file are never touched. Returns one line per node mended.
std::vector<std::string> MendDeadNodes(const BoardPaths& paths);

}  // namespace tvx
