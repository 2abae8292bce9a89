// Who the door thinks is in chat, node by node, as a table for people and JSON for scripts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records/chat_record.h"
#include "records/node_message.h"
#include "records/user_on_record.h"

namespace tvx {

enum class NodeProcess {
  Running,  // its run lock is held
  Gone,     // the run lock file is there and nobody holds it
  NoLock,   // no run lock file: not started here, or a build without the lock
};

struct NodeState {
  int Node = 0;
  bool HasChatRecord = false;
  ChatRecord Chat;
  bool HasUserOn = false;
  UserOnRecord User;
  NodeProcess Process = NodeProcess::NoLock;
  // -1: no such file.
  int64_t MailboxBytes = -1, YakBytes = -1, DrainBytes = -1, NoticeBytes = -1;
};

std::string ChatStateName(uint16_t state);
std::string ProcessName(NodeProcess process);
std::string RenderStateTable(const std::vector<NodeState>& nodes);
std::string RenderMessages(int node, const std::vector<NodeMessage>& messages);
// messagesNode 0: no messages asked for.
std::string RenderStateJson(const std::vector<NodeState>& nodes, int messagesNode,
                            const std::vector<NodeMessage>& messages);

}  // namespace tvx
