// Start-up: command line, configuration, drop files, registration, greeting.
#include <vector>

#include "doorio/terminal_forms.h"
#include "exchange/exchange_type.h"
#include "platform/read_failure_text.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "platform/tick_clock.h"
#include "records/dor_info.h"
#include "session/command_line.h"
#include "session/door.h"
#include "session/error_reports.h"
#include "sysop/multitasker.h"
#include "sysop/status_line.h"

namespace tvx {

namespace {
constexpr uint16_t kCommandLineSecurity = 64000;
const char kGreetingCredit[] = " - real-time chat between the nodes of your board";
}  // namespace

void Door::StartSession() {
  int32_t now = Platform.Clock.TickCount();
  LogonWatchDeadline = TickAdd(now, kLogonWatchTicks);
  BoardNoticeDeadline = TickAdd(now, kBoardNoticeTicks);
  MailboxDeadline = TickAdd(now, 18);
  Editor.InputLine.clear();
  BoardLogOpen = false;
  Editor.NoiseFilterOn = true;
  ReadRaDirectory();
  Exchange.IgnoredLines.fill(false);
  MultitaskerKind = DetectMultitasker(ProbeMultitasker(environment_.Common));
  Screen.ClearWindow();
  Io.TextColour = 7;
  Io.LocalLine("TOLVEX ver " + VersionText + " - multi-node chat door for bulletin boards");
  Io.LocalLine("Written by the TOLVEX developers");
  Io.LocalLine(kBuildStamp);
  Io.LocalLine("");
  ReadCommandLine();
  LoadChatConfig();
  Io.TextColour = Config.NormalColour;
  LoadRaConfig();
  if (LocalMode) {
    CallerSecurity = kCommandLineSecurity;
  } else if (ReadDoor32()) {
    DropFilesRead = true;
  } else {
    NoDropFile();
    ReadExitInfo();
    ReadDorInfo();
    DropFilesRead = true;
    ExitInfoRead = true;
  }
  FillCommandSettings();
  Editor.MaxLineLength = static_cast<uint16_t>(72 - Self.CallerName.size());
  OpenCommonMemory();
  HoldRunLock();
  CheckExchangeType();
  OpenBoardLog();
  Tables.RegisterInChat();
  Tables.LoadChannelFile();
  Tables.RegisterOnBoard();
  if (!LocalMode) {
    if (!Io.OpenFossil(Io.FossilPort)) {
      const std::string why = Io.FossilFailureText();
      FatalError("Error Initialising Fossil" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    Io.FossilInit(Io.FossilPort, BaudCode(ExitInfo.Baud()));
  }
  Exchange.ClearHeldMessages();
  WriteLogLine('#', Self.CallerName + " logged onto the chat server");
  Io.ClearScreen();
  Screen.SetWindow(1, 1, 80, 23);
  if (!IsSysop()) Exchange.BroadcastToChannel("Entering..");
  if (!CommandLineLogon) BlankStatusRows(Screen);
  Tables.ReloadNodeTables();
  Greet();
  Editor.CallerTyping = false;
  // Callers below the level take a snapshot too: otherwise the first look would
  // announce everybody already on the board as a fresh logon.
  ShowLogonsOn = true;
  Logons.TakeLogonSnapshot();
  if (UpperCase(Self.CallerName) == "BARNABY QUELCH") {
    Io.PrintLine("No one wants to chat with you Barnaby...");
    LeaveChat();
  }
}

void Door::Greet() {
  greeted_ = true;
  int others = Tables.OthersInChat();
  Io.PrintLine("Welcome to TOLVEX v" + VersionText + kGreetingCredit);
  Io.PrintLine("You are on node " + Self.NodeText);
  if (others <= 0)
    Io.PrintLine("You are the only one in chat at the moment use /s to call someone in");
  else
    Io.PrintLine(std::string("There ") + (others == 1 ? "is" : "are") + " [" + NumText(others) +
                 "] " + (others == 1 ? "user" : "users") + " in chat at the moment");
  Io.PrintLine("Please type /? and return for help.");
}

void Door::FillCommandSettings() {
  Settings.NormalColour = Config.NormalColour;
  Settings.WhoListColour = Config.WhoListColour;
  Settings.HelpColour = Config.HelpColour;
  Settings.PrivateMessageLevel = Config.PrivateMessageLevel;
  Settings.ChangeChannelLevel = Config.ChangeChannelLevel;
  Settings.ShowLogonsLevel = Config.ShowLogonsLevel;
  Settings.DisturbLevel = Config.DisturbLevel;
  Settings.SysopName = RaConfig.SysopName;
  Settings.HideSysop = RaConfig.HideSysop != 0;
  Settings.TextFilesPath = RaConfig.TextFilesPath;
  Settings.CallerSecurity = CallerSecurity;
  Settings.VersionText = VersionText;
  Settings.DropFileBaud = CommandLineLogon ? 0 : ExitInfo.Baud();
}

void Door::ReadRaDirectory() {
  std::string ra = CutText(DosPath(environment_.Ra), 80);
  if (ra.empty()) FatalError("Cant find RA enviroment Variable");
  if (ra.back() != '/') ra += '/';
  Self.RaDirectory = ra;
}

void Door::ReadCommandLine() {
  CommandLineLogon = false;
  LocalMode = false;
  Self.NodeText.clear();
  Self.NodeNumber = 0;
  Progress("Reading Command Line");
  CommandLine c = ParseCommandLine(Args);
  if (!c.Valid) FatalError(c.Error);
  DropDirectory = DropDirectoryOf(c, environment_.DropDirectory);
  Self.NodeNumber = c.NodeNumber;
  Self.NodeText = c.NodeText;
  if (c.CommandLineLogon) {
    LocalMode = true;
    CommandLineLogon = true;
    Io.AnsiMode = true;
    Self.CallerName = c.CallerName;
    Self.QuietMark = c.QuietMark;
  }
  Self.CommandLineLogon = CommandLineLogon;
}

void Door::LoadChatConfig() {
  Progress("Loading TOLVEX config");
  std::string path = FileExists(FindBbsFile("TXCONFIG.CFG"))
                         ? FindBbsFile("TXCONFIG.CFG")
                         : FindBbsFile(Self.RaDirectory + "TXCONFIG.CFG");
  SharedFile f;
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error Opening TXCONFIG.CFG. Please run TVXSETUP");
  uint8_t record[ChatConfig::kSize];
  if (!f.ReadAt(0, record, sizeof record))
    FatalError("Error Reading TXCONFIG.CFG. Please run TVXSETUP");
  f.Close();
  Config = ChatConfig::Decode(record);
  Self.ChatDirectory = Config.ChatDirectory;
  Self.ExchangeType = Config.ExchangeType;
  Exchange.Colours =
      ExchangeColours{Config.NormalColour, Config.IncomingColour, Config.NoticeColour};
  Notices.Colours = Exchange.Colours;
}

void Door::LoadRaConfig() {
  Progress("Loading RA config");
  std::string path = FileExists(FindBbsFile("CONFIG.RA"))
                         ? FindBbsFile("CONFIG.RA")
                         : FindBbsFile(Self.RaDirectory + "CONFIG.RA");
  SharedFile f;
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error Opening " + Self.RaDirectory + "CONFIG.RA");
  std::vector<uint8_t> record(RaConfigRecord::kSize);
  if (!f.ReadAt(0, record.data(), record.size()))
    RunTimeError(kDosReadPastEnd, ErrorAddress(kSegSession, 0x0110), ReadFailureText(f, path));
  f.Close();
  RaConfig = RaConfigRecord::Decode(record.data());
}

std::string Door::DropFile(const char* name) const {
  return FindBbsFile(DropDirectory + name);
}

void Door::NoDropFile() {
  if (FileExists(DropFile("EXITINFO.BBS")) || FileExists(DropFile("DORINFO1.DEF"))) return;
  FatalError("No drop file: neither EXITINFO.BBS and DORINFO1.DEF nor DOOR32.SYS in " +
             AbsoluteDirectory(DropDirectory));
}

void Door::ReadExitInfo() {
  Progress("Loading EXITINFO.BBS");
  SharedFile f;
  const std::string path = DropFile("EXITINFO.BBS");
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error reading EXITINFO.BBS");
  if (!f.ReadAt(0, ExitInfo.Bytes.data(), ExitInfo.Bytes.size()))
    RunTimeError(kDosReadPastEnd, ErrorAddress(kSegSession, 0x0120), ReadFailureText(f, path));
  f.Close();
  Io.AnsiMode = ExitInfo.AnsiMode();
  Io.AvatarMode = ExitInfo.AvatarMode();
  Self.CallerName = ExitInfo.UserName();
  CallerSecurity = ExitInfo.Security();
  if (ExitInfo.Baud() == 0) LocalMode = true;
}

void Door::ReadDorInfo() {
  Progress("Loading DORINFO1.DEF");
  SharedFile f;
  if (f.Open(DropFile("DORINFO1.DEF"), FileAccess::Read, FileShare::Compat) != kDosOk)
    FatalError("Error Reading DORINFO1.DEF");
  std::string text;
  f.ReadAll(text);
  f.Close();
  Io.FossilPort = FossilPortFromDorInfo(DorInfoPortLine(text));
}

void Door::CheckExchangeType() {
  if (!ExchangeTypeKnown(Config.ExchangeType)) {
    Io.PrintLine("FATAL ERROR");
    Io.PrintLine("DDE Type not supported");
    FatalError("DDE Type not supported");
  }
  Exchange.UseTransport(MakeTransport(Config.ExchangeType, Exchange));
  // Common memory was checked before: the pool is open and had room.
  if (!Exchange.OpenExchange()) FatalError("Not enough common memory for DV DDE");
  if (Config.ExchangeType != kExchangeCommonMemory) return;
  Self.AreaOffset = Exchange.OwnArea().Offset;
  Self.AreaSegment = Exchange.OwnArea().Segment;
  OpenNodeBell();
}

void Door::OpenBoardLog() {
  Progress("Opening RA Log");
  if (!Log.Open(RaConfig.LogFileName))
    RunTimeError(kDosPathNotFound, ErrorAddress(kSegSession, 0x0130), Log.FailureText());
  BoardLogOpen = true;
}

}  // namespace tvx
