// Lays out a board's files in a directory (for tests and demos) and reads the
// shared files back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records/chat_config.h"
#include "records/chat_record.h"
#include "records/door32_sys.h"
#include "records/exit_info.h"
#include "records/node_message.h"
#include "records/ra_config.h"
#include "records/user_on_record.h"

namespace tvx {

using Bytes = std::vector<uint8_t>;

// DORINFO1.DEF of the demo board's caller, the caller's port on line 4 as COMn.
std::string DorInfoText(const std::string& callerName, int comNumber = 1);

// DOOR32.SYS of the demo board's caller `name` on `node`: a local logon, ANSI, security
// 100, 60 minutes. A board that hands the caller's line over sets CommType and Handle.
Door32Info DemoDoor32(const std::string& name, int node);

// CHANNEL.CHA: 99 blank channel records.
Bytes ChannelFileBytes();

struct BoardFiles {
  std::string RaDirectory;  // where TXCONFIG.CFG, CONFIG.RA and CHANNEL.CHA go
  ChatConfig Chat;
  RaConfigRecord Ra;
};
// A board whose files all lie in dir (ending in "/"): chat directory dir/chat/,
// log dir/RA.LOG, display files in dir, the demo board's colours.
BoardFiles BoardIn(const std::string& dir);
// Creates the RA and chat directories and writes the three configuration files.
bool LayOutBoard(const BoardFiles& board);
// EXITINFO.BBS and DORINFO1.DEF in dir (created when missing).
bool WriteDropFiles(const std::string& dir, const ExitInfoFields& exitInfo, int comNumber = 1);
// Where a demo board keeps node n's drop files: board/noden/ (board ends in "/").
std::string DemoNodeDirectory(const std::string& board, int node);

bool MakeDirectories(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
bool WriteTextFile(const std::string& path, const std::string& text);
bool ReadFileBytes(const std::string& path, Bytes& bytes);
std::string ReadTextFile(const std::string& path);  // "" when missing

// The shared files, written and read under the same whole-file locks the door takes.
bool WriteUserOn(const std::string& path, const std::vector<UserOnRecord>& records);
// Writes record `line` - 1, padding the file with blank records when it is shorter.
bool WriteUserOnRecord(const std::string& path, int line, const UserOnRecord& record);
// Writes record `node`, padding the file with blank records when it is shorter.
bool WriteChatRecord(const std::string& path, int node, const ChatRecord& record);
std::vector<UserOnRecord> ReadUserOn(const std::string& path);
std::vector<ChatRecord> ReadChatRec(const std::string& path);
// Whole records only; a torn tail is left out.
std::vector<NodeMessage> ReadMailbox(const std::string& path);

}  // namespace tvx
