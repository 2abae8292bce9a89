#include "session/door.h"

#include <unistd.h>

#include <cstdlib>

#include "doorio/terminal_forms.h"
#include "platform/console.h"
#include "platform/serial_line.h"
#include "platform/shared_file.h"
#include "platform/tick_clock.h"
#include "session/command_line.h"
#include "session/dor_info.h"
#include "session/error_reports.h"
#include "session/sysop_keys.h"
#include "sysop/multitasker.h"
#include "sysop/status_line.h"
#include "sysop/text_utils.h"

namespace tvx {

namespace {
constexpr uint16_t kCommandLineSecurity = 64000;
constexpr size_t kCommonAreaSize = 478;
const char kGreetingCredit[] = " - real-time chat between the nodes of your board";
const char kGoodbyeCredit[] = " - see you in the chat again soon";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

Door::Door(DoorPlatform& platform, std::string versionText, std::vector<std::string> args)
    : Platform(platform),
      VersionText(std::move(versionText)),
      Args(std::move(args)),
      Io(platform.Line, Screen, platform.Local),
      Limits(platform.Clock, Io),
      Tables(Self, Io),
      Exchange(Self, Tables, Io),
      Editor(Io, *this),
      SessionRunning(Limits.SessionRunning),
      CommandLineLogon(Limits.CommandLineLogon),
      DropFilesRead(Limits.DropFilesRead),
      LocalMode(Io.LocalMode) {
  Limits.DrawStatusLine = [this] { DrawStatusLine(); };
  Io.AfterDoorKey = [this] {
    ReleaseTimeSlice();
    Limits.CheckMinuteWarnings();
  };
}

int Door::Run() {
  // Module start values, then the SHARE test before anything is touched.
  MultitaskerKind = DetectMultitasker(ProbeFromEnvironment());
  StatusPage = 0;
  Editor.YakPartner = 0;
  ShowLogonsOn = true;
  if (!Platform.ShareLoaded()) {
    Io.LocalText("\a\a\a");
    Io.LocalLine("SHARE.EXE NOT LOADED");
    Io.LocalLine("IT IS CRITICAL THAT SHARE.EXE IS LOADED FOR THIS PROGRAM");
    Io.LocalLine("Believe me. Ive seen it trash files when it isint loaded");
    Io.LocalLine("Just type share and return");
    Io.Flush();
    return 1;
  }
  ProgramExit ending{ExitKind::Plain, 0, std::string(), 0};
  try {
    ProgramEntry();
  } catch (const ProgramExit& e) {
    ending = e;
    if (e.Kind == ExitKind::Fatal) ReportFatal(e.Message);
  }
  RuntimeErrorExit(ending);
  Io.Flush();
  return ending.Code;
}

void Door::ProgramEntry() {
  SessionRunning = true;
  StartSession();
  if (!CommandLineLogon) Limits.SetTimeLimit(ExitInfo.TimeLeft());
  Limits.ResetInactivity();
  ShowStatusPage(0);
  while (SessionRunning) MainLoopTurn();
}

void Door::Progress(const std::string& text) { Io.LocalLine(" \xFE " + text); }

bool Door::IsSysop() const { return UpperCase(Self.CallerName) == UpperCase(RaConfig.SysopName); }

void Door::StartSession() {
  int32_t now = Platform.Clock.TickCount();
  LogonWatchDeadline = TickAdd(now, kBoardNoticeTicks);
  BoardNoticeDeadline = TickAdd(now, kBoardNoticeTicks);
  MailboxDeadline = TickAdd(now, 18);
  Editor.InputLine.clear();
  BoardLogOpen = false;
  Editor.NoiseFilterOn = true;
  ReadRaDirectory();
  Exchange.IgnoredLines.fill(false);
  MultitaskerKind = DetectMultitasker(ProbeFromEnvironment());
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
  } else {
    ReadExitInfo();
    ReadDorInfo();
    DropFilesRead = true;
  }
  Editor.MaxLineLength = static_cast<uint16_t>(72 - Self.CallerName.size());
  CheckExchangeType();
  OpenBoardLog();
  Tables.RegisterInChat();
  Tables.LoadChannelFile();
  Tables.RegisterOnBoard();
  if (!LocalMode) {
    if (!Io.OpenFossil(Io.FossilPort)) FatalError("Error Initialising Fossil");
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
  if (UpperCase(Self.CallerName) == "BARNABY QUELCH") {
    Io.PrintLine("No one wants to chat with you Barnaby...");
    LeaveChat();
  }
}

void Door::Greet() {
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

void Door::ReadRaDirectory() {
  std::string ra = CutText(DosPath(Env("RA")), 80);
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
  std::string path = FileExists(FindBbsFile("TXCONFIG.CFG")) ? FindBbsFile("TXCONFIG.CFG")
                                                             : FindBbsFile(Self.RaDirectory + "TXCONFIG.CFG");
  SharedFile f;
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error Opening TXCONFIG.CFG. Please run TVXSETUP");
  uint8_t record[ChatConfig::kSize];
  if (!f.ReadAt(0, record, sizeof record)) FatalError("Error Reading TXCONFIG.CFG. Please run TVXSETUP");
  f.Close();
  Config = ChatConfig::Decode(record);
  Self.ChatDirectory = Config.ChatDirectory;
  Self.ExchangeType = Config.ExchangeType;
  Exchange.Colours = ExchangeColours{Config.NormalColour, Config.IncomingColour, Config.NoticeColour};
}

void Door::LoadRaConfig() {
  Progress("Loading RA config");
  std::string path = FileExists(FindBbsFile("CONFIG.RA")) ? FindBbsFile("CONFIG.RA")
                                                          : FindBbsFile(Self.RaDirectory + "CONFIG.RA");
  SharedFile f;
  if (f.Open(path, FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error Opening " + Self.RaDirectory + "CONFIG.RA");
  static uint8_t record[RaConfigRecord::kSize];
  if (!f.ReadAt(0, record, sizeof record)) RunTimeError(kDosReadPastEnd, ErrorAddress(kSegSession, 0x0110));
  f.Close();
  RaConfig = RaConfigRecord::Decode(record);
}

void Door::ReadExitInfo() {
  Progress("Loading EXITINFO.BBS");
  SharedFile f;
  if (f.Open(FindBbsFile("EXITINFO.BBS"), FileAccess::Read, FileShare::DenyAll) != kDosOk)
    FatalError("Error reading EXITINFO.BBS");
  if (!f.ReadAt(0, ExitInfo.Bytes.data(), ExitInfo.Bytes.size()))
    RunTimeError(kDosReadPastEnd, ErrorAddress(kSegSession, 0x0120));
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
  if (f.Open(FindBbsFile("DORINFO1.DEF"), FileAccess::Read, FileShare::Compat) != kDosOk)
    FatalError("Error Reading DORINFO1.DEF");
  std::string text;
  f.ReadAll(text);
  f.Close();
  std::string line;
  size_t pos = 0;
  for (int i = 0; i < 4 && pos <= text.size(); ++i) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string next = text.substr(pos, end - pos);
    if (!next.empty() && next.back() == '\r') next.pop_back();
    if (pos < text.size()) line = next;
    pos = end + 1;
  }
  Io.FossilPort = FossilPortFromDorInfo(line);
}

void Door::CheckExchangeType() {
  switch (Config.ExchangeType) {
    case 0: Exchange.DeleteLeftoverMailbox(); break;
    case 3:
      if (MultitaskerKind != kDesqView) FatalError("DesqView Not loaded");
      // The common-memory transport is not part of this build yet.
      FatalError("Common memory exchange (type 3) is not available in this version");
      break;
    default:
      Io.PrintLine("FATAL ERROR");
      Io.PrintLine("DDE Type not supported");
      FatalError("DDE Type not supported");
  }
  (void)kCommonAreaSize;
}

void Door::OpenBoardLog() {
  Progress("Opening RA Log");
  if (!Log.Open(RaConfig.LogFileName)) RunTimeError(kDosPathNotFound, ErrorAddress(kSegSession, 0x0130));
  BoardLogOpen = true;
}

void Door::WriteLogLine(char tag, const std::string& text) {
  if (!BoardLogOpen) return;
  Log.Write(LogLine(RaConfig.LogStyle, tag, Self.NodeText, Platform.Clock.LocalTime(), text));
}

void Door::ReportFatal(const std::string& message) {
  Io.LocalLine("\a! " + message);
  if (BoardLogOpen) {
    WriteLogLine('!', message);
    Log.Close();
    BoardLogOpen = false;
  } else {
    std::string report = FatalReport(VersionText, Self.NodeText, Platform.Clock.LocalTime(), message);
    if (!AppendErrorLog(FindBbsFile("TVXERR.LOG"), report)) Io.LocalLine("! Cannot write TVXERR.LOG");
  }
}

void Door::RuntimeErrorExit(const ProgramExit& exit) {
  int code = exit.Code;
  if (code != 0 && code != 1 && code != 255) {
    if (BoardLogOpen) WriteLogLine('!', "Run Time Error Occured. See TVXERR.LOG");
    Io.LocalLine("\a! Run Time Error Occured. See TVXERR.LOG");
    std::string report = RuntimeReport(VersionText, Self.NodeText, Platform.Clock.LocalTime(), code, exit.Address);
    if (!AppendErrorLog("TVXERR.LOG", report)) Io.LocalLine("! Cannot write TVXERR.LOG");
    WaitSeconds(5);
  }
  if (BoardLogOpen) {
    Log.Close();
    BoardLogOpen = false;
  }
  if (code == 255) Io.LocalLine("Ctl Break");
}

bool Door::HandleSignals() {
  SignalFlags s = Platform.Signals();
  if (s.Interrupted) EndProgram(255);
  if (s.Terminated && !terminateHandled_ && SessionRunning) {
    terminateHandled_ = true;
    LeaveChat();
    return true;
  }
  if (s.HungUp && SessionRunning) {
    LostCarrier();
    return true;
  }
  return false;
}

void Door::MainLoopTurn() {
  for (;;) {
    if (HandleSignals()) continue;
    if (SessionRunning && !LocalMode && !Io.CarrierPresent()) { LostCarrier(); continue; }
    if (SessionRunning && Limits.TimeLimitReached()) { TimeExpired(); continue; }
    if (SessionRunning && Limits.InactivityReached()) { InactivityTimeout(); continue; }
    if (SessionRunning && Platform.Local.KeyWaiting()) {
      HandleLocalKey();
      if (!Platform.Local.KeyWaiting()) Limits.ResetInactivity();
      continue;
    }
    if (SessionRunning && Io.RemoteCharWaiting()) {
      Editor.OnRemoteChar(Io.FossilReceive());
      if (!Io.RemoteCharWaiting()) Limits.ResetInactivity();
      continue;
    }
    break;
  }
  int32_t now = Platform.Clock.TickCount();
  if (Editor.YakPartner != 0) Exchange.DrainYakMailbox();
  if (Editor.YakPartner == 0 && SessionRunning && TickReached(MailboxDeadline, now)) {
    Exchange.DrainMailbox(Editor.CallerTyping);
    MailboxDeadline = TickAdd(now, kMailboxPollTicks);
  }
  if (!Editor.CallerTyping && SessionRunning && Exchange.HeldWaiting()) Exchange.ShowHeldMessages();
  if (Limits.InactivityWarningDue(now)) {
    Io.PrintLine("You are about to be exited for inactivity");
    Limits.InactivityWarned = true;
  }
  Limits.CheckMinuteWarnings();
  ReleaseTimeSlice();
}

void Door::ReleaseTimeSlice() {
  Io.Flush();
  int ms = static_cast<int>(Platform.Clock.MillisPerTick());
  Platform.WaitInput({Platform.Line.PollFd(), Platform.Local.PollFd(), SignalWakeFd()}, ms < 1 ? 1 : ms);
}

void Door::WaitSeconds(int32_t seconds) {
  Io.Flush();
  Platform.Clock.WaitSeconds(seconds);
}

void Door::ShowStatusPage(int page) {
  StatusPage = page;
  if (!CommandLineLogon) BlankStatusRows(Screen);
  DrawStatusLine();
}

void Door::DrawStatusLine() {
  if (!SessionRunning || CommandLineLogon) return;
  Limits.StatusRefreshDeadline = TickAdd(Platform.Clock.TickCount(), kStatusRefreshTicks);
  StatusFacts f;
  f.CallerName = Self.CallerName;
  f.Location = ExitInfo.Location();
  f.DataPhone = ExitInfo.DataPhone();
  f.VoicePhone = ExitInfo.VoicePhone();
  f.LastTime = ExitInfo.LastTime();
  f.LastDate = ExitInfo.LastDate();
  f.FirstDate = ExitInfo.FirstDate();
  f.LastCaller = ExitInfo.LastCaller();
  f.Handle = ExitInfo.Handle();
  f.NodeText = Self.NodeText;
  f.Baud = ExitInfo.Baud();
  f.TotalCalls = ExitInfo.TotalCalls();
  f.Security = CallerSecurity;
  f.TimesCalled = ExitInfo.TimesCalled();
  f.Uploads = ExitInfo.Uploads();
  f.Downloads = ExitInfo.Downloads();
  f.UploadK = ExitInfo.UploadK();
  f.DownloadK = ExitInfo.DownloadK();
  f.MsgsPosted = ExitInfo.MsgsPosted();
  f.HighRead = ExitInfo.HighRead();
  f.NetmailCredit = ExitInfo.NetmailCredit();
  f.AnsiMode = Io.AnsiMode;
  f.AvatarMode = Io.AvatarMode;
  f.MinutesLeft = Limits.MinutesLeft();
  f.MultitaskerTag = MultitaskerTag(MultitaskerKind);
  DrawStatusPage(Screen, StatusPage, f);
}

void Door::LeaveChat() {
  if (!IsSysop()) Exchange.BroadcastToChannel("Leaving...");
  Io.TextColour = 9;
  Io.PrintText(std::string("Thankyou for using TOLVEX") + kGoodbyeCredit);
  Io.TextColour = 12;
  Io.PrintText(" .");
  Io.TextColour = 7;
  WaitSeconds(1);
  Io.PrintLine(" .");
  WriteLogLine('#', "User logged off the chat server");
  if (CommandLineLogon) Tables.UnregisterFromBoard();
  Tables.UnregisterFromChat();
  if (!CommandLineLogon) {
    SharedFile f;
    if (f.Open(FindBbsFile("EXITINFO.BBS"), FileAccess::Write, FileShare::DenyAll) != kDosOk) EndProgram(1);
    if (!f.WriteAt(0, ExitInfo.Bytes.data(), ExitInfo.Bytes.size()))
      RunTimeError(kDosWriteFailed, ErrorAddress(kSegSession, 0x0140));
    f.Close();
  }
  Exchange.CloseExchange();
  Screen.SetWindow(1, 1, 80, 25);
  Screen.ClearWindow();
  SessionRunning = false;
  if (Io.FossilPresent) Io.CloseFossil();
}

void Door::LostCarrier() {
  Io.LocalLine("Lost Carrier");
  WriteLogLine('+', "Lost Carrier");
  Exchange.BroadcastToChannel("Lost Carrier");
  LeaveChat();
}

void Door::TimeExpired() {
  Io.LocalLine("Time Expired");
  WriteLogLine('+', "Time Expired");
  Exchange.BroadcastToChannel("Out of time");
  LeaveChat();
}

void Door::InactivityTimeout() {
  Io.PrintLine("Inactivity Timeout");
  WriteLogLine('+', "Time Expired");
  Exchange.BroadcastToChannel("Inactivity Timeout");
  LeaveChat();
}

void Door::ExitUser() {
  Io.PrintLine("The SysOp has exited you ...");
  Exchange.BroadcastToChannel("SysOp exited user");
  LeaveChat();
}

void Door::DosShell() {
  Io.PrintLine("Scuse me while I shell to dos...");
  Io.PrintLine("Wont be a minute...");
  Screen.SetWindow(1, 1, 79, 24);
  char cwd[4096];
  bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
  Screen.ClearWindow();
  Io.Flush();
  Platform.Local.Suspend();
  Platform.RunShell();
  Platform.Local.Resume();
  Screen.SetWindow(1, 1, 80, 23);
  if (haveCwd && ::chdir(cwd) != 0) RunTimeError(kDosPathNotFound, ErrorAddress(kSegSession, 0x0150));
  Io.PrintLine("Im finished now. Thanks..");
  DrawStatusLine();
}

void Door::LockOut() {
  Limits.LogoffDeadline = TickAdd(Platform.Clock.TickCount(), -1800);
  Exchange.BroadcastToChannel("User was locked out by SysOp");
  Io.PrintLine("You have been locked out of the system by the SysOp");
  Io.PrintLine("Please dont call back!");
}

void Door::AdjustTime(int direction) {
  if (Limits.MinutesLeft() < 2) return;
  Limits.LogoffDeadline = TickAdd(Limits.LogoffDeadline, 60 * direction);
  if (!CommandLineLogon) BlankStatusRows(Screen);
  StatusPage = 0;
  DrawStatusLine();
}

void Door::HandleLocalKey() {
  int key = Platform.Local.ReadKey();
  if (key < 0) return;
  if (key != 0) {
    Editor.OnLocalChar(static_cast<uint8_t>(key));
    return;
  }
  RunSysopKey(*this, Platform.Local.ReadKey());
}

}  // namespace tvx
