// /s: one line to the caller on another line, through that line's notice file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct UserOnRecord;
struct ChatRecord;

struct PrivateMessagePlan {
  std::vector<std::string> Notices;  // lines shown to the sender, in order
  bool Send = false;
  std::string Text;  // what goes into the notice file, ending included
};

// Weighs the target's activity and do-not-disturb against the sender's level; the
// text as typed goes into Text defused.
PrivateMessagePlan PlanPrivateMessage(int line, const UserOnRecord& target,
                                      const ChatRecord& targetChat, const std::string& typed,
                                      uint16_t callerSecurity, uint16_t disturbLevel);

}  // namespace tvx
