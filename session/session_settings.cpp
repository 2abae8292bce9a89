#include "session/session_settings.h"

#include "doorio/door_io.h"
#include "platform/environment.h"
#include "platform/program_exit.h"
#include "platform/read_failure_text.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"
#include "records/door32_sys.h"
#include "records/dor_info.h"
#include "records/node_message.h"
#include "session/command_line.h"

namespace tvx {

namespace {

constexpr uint16_t kCommandLineSecurity = 64000;

void ReadCommandLine(SessionSettings& s, const std::vector<std::string>& args,
                     const DoorEnvironment& environment, DoorIo& io) {
  ShowProgress(io, "Reading Command Line");
  CommandLine c = ParseCommandLine(args);
  if (!c.Valid) FatalError(c.Error);
  s.DropDirectory = DropDirectoryOf(c, environment.DropDirectory);
  s.Node.NodeNumber = c.NodeNumber;
  s.Node.NodeText = c.NodeText;
  if (c.CommandLineLogon) {
    s.Modes.LocalMode = true;
    s.Node.CommandLineLogon = true;
    s.Modes.CommandLineLogon = true;
    s.Modes.AnsiMode = true;
    s.Node.CallerName = c.CallerName;
    s.Node.QuietMark = c.QuietMark;
  }
}

// The BBS's files are looked for in the current directory first, then in RA's.
std::string BbsFile(const SessionSettings& s, std::string (*fileIn)(const std::string&)) {
  const std::string here = fileIn("");
  return FileExists(here) ? here : fileIn(s.Node.RaDirectory);
}

void LoadChatConfig(SessionSettings& s, DoorIo& io) {
  ShowProgress(io, "Loading TOLVEX config");
  SharedFile f;
  if (f.Open(BbsFile(s, ChatConfigFile), FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error Opening TXCONFIG.CFG. Please run TVXSETUP");
  uint8_t record[ChatConfig::kSize];
  if (!f.ReadAt(0, record, sizeof record))
    FatalError("Error Reading TXCONFIG.CFG. Please run TVXSETUP");
  f.Close();
  s.Config = ChatConfig::Decode(record);
  s.Node.ChatDirectory = s.Config.ChatDirectory;
  s.Node.ExchangeType = s.Config.ExchangeType;
  s.Exchange.Colours =
      ExchangeColours{s.Config.NormalColour, s.Config.IncomingColour, s.Config.NoticeColour};
  CommandSettings& c = s.Commands;
  c.NormalColour = s.Config.NormalColour;
  c.WhoListColour = s.Config.WhoListColour;
  c.HelpColour = s.Config.HelpColour;
  c.PrivateMessageLevel = s.Config.PrivateMessageLevel;
  c.ChangeChannelLevel = s.Config.ChangeChannelLevel;
  c.ShowLogonsLevel = s.Config.ShowLogonsLevel;
  c.DisturbLevel = s.Config.DisturbLevel;
}

void LoadRaConfig(SessionSettings& s, DoorIo& io) {
  ShowProgress(io, "Loading RA config");
  const std::string path = BbsFile(s, RaConfigFile);
  SharedFile f;
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error Opening " + s.Node.RaDirectory + "CONFIG.RA");
  std::vector<uint8_t> record(RaConfigRecord::kSize);
  if (!f.ReadAt(0, record.data(), record.size()))
    RunTimeError(kDosReadPastEnd, ErrorAddress(kSegSession, 0x0110), ReadFailureText(f, path));
  f.Close();
  s.RaConfig = RaConfigRecord::Decode(record.data());
  s.Commands.SysopName = s.RaConfig.SysopName;
  s.Commands.HideSysop = s.RaConfig.HideSysop != 0;
  s.Commands.TextFilesPath = s.RaConfig.TextFilesPath;
}

void TakeCaller(SessionSettings& s) {
  s.Modes.AnsiMode = s.ExitInfo.AnsiMode();
  s.Modes.AvatarMode = s.ExitInfo.AvatarMode();
  s.Node.CallerName = s.ExitInfo.UserName();
  s.Commands.CallerSecurity = s.ExitInfo.Security();
}

// A board that writes DOOR32.SYS instead of EXITINFO.BBS; false when it has none.
bool ReadDoor32(SessionSettings& s, DoorIo& io) {
  Door32Info info;
  if (!ReadDoor32File(s.DropDirectory, info)) {
    // There, and the drop file, but not a file that can be read (a FIFO, a directory):
    // said as what it is, not as a missing EXITINFO.BBS.
    if (FileExists(Door32File(s.DropDirectory)) && !FileExists(ExitInfoFile(s.DropDirectory)) &&
        !FileExists(DorInfoFile(s.DropDirectory)))
      FatalError("Error reading DOOR32.SYS");
    return false;
  }
  ShowProgress(io, "Loading DOOR32.SYS");
  // Up to the minutes left the lines make the session; the terminal and the node
  // may be missing (plain, and the command line's node).
  if (info.Lines < 9) FatalError("DOOR32.SYS has " + NumText(info.Lines) + " of its 11 lines");
  if (info.CallerName().empty()) FatalError("DOOR32.SYS gives no caller name");
  s.ExitInfo = info.AsExitInfo();
  TakeCaller(s);
  // The line itself was chosen from the file when the door started.
  if (info.CommType == 0 && !s.CallerOnStdio) s.Modes.LocalMode = true;
  s.Modes.FossilPort = 0;
  s.Node.MayOwnBoardLine = true;
  s.Node.OwnBaud = s.ExitInfo.Baud();
  return true;
}

// None of the drop files is there: said with every name and the directory.
void NoDropFile(const SessionSettings& s) {
  if (FileExists(ExitInfoFile(s.DropDirectory)) || FileExists(DorInfoFile(s.DropDirectory))) return;
  FatalError("No drop file: neither EXITINFO.BBS and DORINFO1.DEF nor DOOR32.SYS in " +
             AbsoluteDirectory(s.DropDirectory));
}

void ReadExitInfo(SessionSettings& s, DoorIo& io) {
  ShowProgress(io, "Loading EXITINFO.BBS");
  SharedFile f;
  const std::string path = ExitInfoFile(s.DropDirectory);
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error reading EXITINFO.BBS");
  if (!f.ReadAt(0, s.ExitInfo.Bytes.data(), s.ExitInfo.Bytes.size()))
    RunTimeError(kDosReadPastEnd, ErrorAddress(kSegSession, 0x0120), ReadFailureText(f, path));
  f.Close();
  TakeCaller(s);
  if (s.ExitInfo.Baud() == 0) s.Modes.LocalMode = true;
}

void ReadDorInfo(SessionSettings& s, DoorIo& io) {
  ShowProgress(io, "Loading DORINFO1.DEF");
  SharedFile f;
  if (f.Open(DorInfoFile(s.DropDirectory), FileAccess::Read, FileShare::Compat) != kDosOk)
    FatalError("Error Reading DORINFO1.DEF");
  std::string text;
  f.ReadAll(text);
  f.Close();
  s.Modes.FossilPort = FossilPortFromDorInfo(DorInfoPortLine(text));
}

}  // namespace

std::string RaDirectoryOf(const DoorEnvironment& environment) {
  std::string ra = CutText(DosPath(environment.Ra), 80);
  if (ra.empty()) FatalError("Cant find RA enviroment Variable");
  if (ra.back() != '/') ra += '/';
  return ra;
}

void ReadSessionSettings(SessionSettings& s, const std::vector<std::string>& args,
                         const DoorEnvironment& environment, DoorIo& io) {
  ReadCommandLine(s, args, environment, io);
  s.Commands.TopicLevel = TopicLevelOf(environment.TopicLevel);
  s.Exchange.HistoryLines = HistoryLinesFromText(environment.History);
  LoadChatConfig(s, io);
  // The rest of the start-up's lines in the board's own colour.
  io.TextColour = s.Config.NormalColour;
  LoadRaConfig(s, io);
  if (s.Node.CommandLineLogon) {
    s.Commands.CallerSecurity = kCommandLineSecurity;
  } else if (ReadDoor32(s, io)) {
    s.Modes.DropFilesRead = true;
  } else {
    NoDropFile(s);
    ReadExitInfo(s, io);
    ReadDorInfo(s, io);
    s.Modes.DropFilesRead = true;
    s.ExitInfoRead = true;
  }
  s.Commands.DropFileBaud = s.Node.CommandLineLogon ? 0 : s.ExitInfo.Baud();
  s.Commands.LineLength = static_cast<uint16_t>(LineTextWidth(s.Node.CallerName));
}

void ShowProgress(DoorIo& io, const std::string& text) {
  io.LocalLine(" \xFE " + text);
}

uint16_t TopicLevelOf(const std::string& text) {
  if (text.empty()) return 0;
  uint32_t level = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9' || level > 65535) return 65535;
    level = level * 10 + static_cast<uint32_t>(ch - '0');
  }
  return level > 65535 ? 65535 : static_cast<uint16_t>(level);
}

}  // namespace tvx
