// Lays out a board's files in a directory (for tests and demos) and reads the
// shared files back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/chat_record.h"
#include "exchange/node_message.h"
#include "exchange/user_on_record.h"

namespace tvx {

using Bytes = std::vector<uint8_t>;

// TXCONFIG.CFG.
struct TxConfigFields {
  std::string ChatDirectory;  // stored as given: "" or ending in "/" (or "\")
  uint16_t NormalColour = 7, IncomingColour = 14, NoticeColour = 11, WhoListColour = 10,
           HelpColour = 15;
  uint16_t PrivateMessageLevel = 0, ChangeChannelLevel = 0, ShowLogonsLevel = 0, DisturbLevel = 0;
  uint8_t ExchangeType = 0;
};
constexpr size_t kTxConfigSize = 120;
constexpr size_t kTxChatDirectoryAt = 2;
Bytes EncodeTxConfig(const TxConfigFields& fields);

// CONFIG.RA: only the fields the door reads; every other byte is zero.
struct RaConfigFields {
  std::string TextFilesPath;
  std::string SysopName;
  std::string LogFileName;
  uint8_t HideSysop = 0;
  uint8_t LogStyle = 0;
};
constexpr size_t kRaConfigSize = 3186;
constexpr size_t kRaTextFilesPathAt = 812;
Bytes EncodeRaConfig(const RaConfigFields& fields);

// EXITINFO.BBS, as the BBS leaves it for a caller.
struct ExitInfoFields {
  uint16_t Baud = 2400;  // 0: a local logon
  int32_t TotalCalls = 1234;
  std::string LastCaller = "Previous Caller";
  std::string UserName;
  std::string Location = "Springfield";
  std::string DataPhone = "555-0100";
  std::string VoicePhone = "555-0199";
  std::string LastTime = "12:34";
  std::string LastDate = "07-17-91";
  bool Ansi = true;
  bool Avatar = false;
  uint16_t NetmailCredit = 5, MsgsPosted = 42, HighRead = 300;
  uint16_t Security = 100;
  uint16_t TimesCalled = 17, Uploads = 3, Downloads = 9, UploadK = 120, DownloadK = 450;
  uint16_t TimeLeft = 60;
  std::string Handle = "Caller";
  std::string FirstDate = "01-02-90";
};
constexpr size_t kExitInfoSize = 1493;
Bytes EncodeExitInfo(const ExitInfoFields& fields);

// DORINFO1.DEF: four or more lines, the caller's port on line 4 as COMn.
std::string DorInfoText(const std::string& callerName, int comNumber = 1);

// CHANNEL.CHA: 99 blank channel records.
Bytes ChannelFileBytes();

struct BoardFiles {
  std::string RaDirectory;  // where TXCONFIG.CFG, CONFIG.RA and CHANNEL.CHA go
  TxConfigFields Chat;
  RaConfigFields Ra;
};
// A board whose files all lie in dir (ending in "/"): chat directory dir/chat/,
// log dir/RA.LOG, display files in dir.
BoardFiles BoardIn(const std::string& dir);
// Creates the RA and chat directories and writes the three configuration files.
bool LayOutBoard(const BoardFiles& board);
// EXITINFO.BBS and DORINFO1.DEF in dir (created when missing).
bool WriteDropFiles(const std::string& dir, const ExitInfoFields& exitInfo, int comNumber = 1);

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
