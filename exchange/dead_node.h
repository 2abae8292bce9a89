// Whether a node whose run lock file nobody holds died there, going by what it noted in
// the file (RunNote): a record or a line written since is somebody else's sign of life.
#pragma once
#include <cstdint>
#include <vector>

#include "records/chat_record.h"
#include "records/user_on_record.h"

namespace tvx {

// Dead: the file notes nothing (it died before it wrote anything, or ran a build that
// notes nothing), or its CHAT.REC record and USERON.BBS line are still as it noted them.
bool LeftAsNoted(const std::vector<uint8_t>& note, const ChatRecord& record,
                 const UserOnRecord& line);
// The USERON.BBS line the dead node wrote itself on line `node` and left behind.
bool OwnLineLeft(const std::vector<uint8_t>& note, const UserOnRecord& line, int node);

}  // namespace tvx
