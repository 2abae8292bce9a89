// The program around one session: start values, the exit procedure, the logs.
#include "session/door.h"

#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/text_utils.h"
#include "platform/tick_clock.h"
#include "session/board_log.h"
#include "session/error_reports.h"
#include "sysop/multitasker.h"

namespace tvx {

const char kCannotStartText[] = "Sorry, the chat cannot start on this node. Please tell the sysop.";

Door::Door(DoorPlatform& platform, std::string versionText, std::vector<std::string> args,
           DoorEnvironment environment)
    : Platform(platform),
      VersionText(std::move(versionText)),
      Args(std::move(args)),
      Io(platform.Line, Screen, platform.Local),
      Limits(platform.Clock, Io),
      Tables(Self, Io),
      Exchange(Self, Tables, Io),
      Notices(Self, Io),
      Logons(Tables, Io),
      Commands(
          CommandContext{Self, Settings, Io, Limits, Tables, Exchange, Notices, Logons, Editor,
                         [this](char tag, const std::string& text) { WriteLogLine(tag, text); },
                         [this] { LeaveChat(); }, [this] { Limits.CheckMinuteWarnings(); }}),
      Editor(Io, Commands),
      SessionRunning(Limits.SessionRunning),
      CommandLineLogon(Limits.CommandLineLogon),
      DropFilesRead(Limits.DropFilesRead),
      LocalMode(Io.LocalMode),
      ShowLogonsOn(Logons.ShowLogonsOn),
      environment_(std::move(environment)) {
  Limits.DrawStatusLine = [this] { DrawStatusLine(); };
  // Another node's broken files are its trouble: logged, and the session goes on.
  Exchange.LogDeliveryTrouble = [this](const std::string& text) { WriteLogLine('!', text); };
  Notices.LogDeliveryTrouble = Exchange.LogDeliveryTrouble;
  Io.AfterDoorKey = [this] {
    ReleaseTimeSlice();
    Limits.CheckMinuteWarnings();
  };
}

int Door::Run() {
  // Module start values, then the SHARE test before anything is touched.
  MultitaskerKind = DetectMultitasker(ProbeMultitasker(environment_.Common));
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
  ProgramExit ending{ExitKind::Plain, 0, std::string(), 0, std::string()};
  try {
    ProgramEntry();
  } catch (const ProgramExit& e) {
    ending = e;
    if (e.Kind == ExitKind::Fatal) {
      ReportFatal(e.Message);
      TellCallerCannotStart();
    }
    if (e.Kind == ExitKind::Stopped) ending = EndAfterStop();
  }
  RuntimeErrorExit(ending);
  Io.Flush();
  return ending.Code;
}

void Door::ProgramEntry() {
  SessionRunning = true;
  StartSession();
  WatchOwnFiles();
  if (!CommandLineLogon) Limits.SetTimeLimit(ExitInfo.TimeLeft());
  Limits.ResetInactivity();
  ShowStatusPage(0);
  while (SessionRunning) MainLoopTurn();
}

void Door::Progress(const std::string& text) {
  Io.LocalLine(" \xFE " + text);
}

bool Door::HangupEndsSession() const {
  return LocalMode || Platform.CallerOnConsole;
}

bool Door::WaitMustEnd() {
  // Asked as a wait begins: the step's progress line is on the sysop's screen meanwhile.
  Platform.Local.Refresh(Screen);
  // Nobody reads the sysop's keys during a wait: a Ctrl-C among them is the break.
  Platform.Local.KeyWaiting();
  SignalFlags s = Platform.Signals();
  // The caller's line is looked at afresh: the wait that saw it quiet was before this one.
  const bool lineLost = CallerLineLost();
  return s.Interrupted || s.Terminated || lineLost || (s.HungUp && HangupEndsSession());
}

bool Door::CallerLineLost() {
  if (LocalMode || !Io.FossilPresent) return false;
  Platform.Line.QuietSinceWait(false);
  return !Io.CarrierPresent();
}

// A wait gave up for a stop or a hang-up: the session ends as the main loop ends it.
ProgramExit Door::EndAfterStop() {
  ProgramExit ending{ExitKind::Plain, 0, std::string(), 0, std::string()};
  if (!Tables.InChatRegistered()) return ending;  // given up before anything was registered
  try {
    // A caller who hung up ends as a lost carrier, even where the hang-up signal alone
    // would have meant the sysop's terminal.
    if (!HandleSignals() && SessionRunning && CallerLineLost()) LostCarrier();
  } catch (const ProgramExit& e) {
    if (e.Kind != ExitKind::Stopped) ending = e;
  }
  return ending;
}

void Door::UnlessStopped(const std::function<void()>& step) {
  try {
    step();
  } catch (const ProgramExit& e) {
    if (e.Kind != ExitKind::Stopped) throw;
  }
}

bool Door::IsSysop() const {
  return UpperCase(Self.CallerName) == UpperCase(RaConfig.SysopName);
}

void Door::WriteLogLine(char tag, const std::string& text) {
  if (!BoardLogOpen) return;
  Log.Append(LogLine(RaConfig.LogStyle, tag, Self.NodeText, Platform.Clock.LocalTime(), text));
}

void Door::ReportFatal(const std::string& message) {
  Io.LocalLine("\a! " + message);
  if (BoardLogOpen) {
    WriteLogLine('!', message);
    Log.Close();
    BoardLogOpen = false;
  } else {
    std::string report =
        FatalReport(VersionText, Self.NodeText, Platform.Clock.LocalTime(), message);
    if (!AppendErrorLog(kErrorLogName, report)) Io.LocalLine("! Cannot write TVXERR.LOG");
  }
}

// Better a line than a blank screen for a caller the door could not take in.
void Door::TellCallerCannotStart() {
  if (LocalMode || greeted_) return;
  if (!Io.FossilPresent) {
    CallerUntold = !Platform.CallerLineNamed;
    if (CallerUntold || !Io.OpenFossil(Io.FossilPort)) return;
  }
  Io.PrintLine("");
  Io.PrintLine(kCannotStartText);
  Io.Flush();
  Io.CloseFossil();
}

void Door::RuntimeErrorExit(const ProgramExit& exit) {
  int code = exit.Code;
  const bool reported = code != 0 && code != 1 && code != 255;
  if (reported) {
    const bool detailed = !exit.Detail.empty();
    if (BoardLogOpen) {
      WriteLogLine('!', "Run Time Error Occured. See TVXERR.LOG");
      if (detailed) WriteLogLine('!', exit.Detail);
    }
    Io.LocalLine("\a! Run Time Error Occured. See TVXERR.LOG");
    if (detailed) Io.LocalLine("! " + exit.Detail);
    std::string report =
        RuntimeReport(VersionText, Self.NodeText, Platform.Clock.LocalTime(), code, exit.Address);
    // The box stays as it is; without the board's log the detail follows it here.
    if (detailed && !BoardLogOpen) report += RuntimeDetailLine(exit.Detail);
    if (!AppendErrorLog(kErrorLogName, report)) Io.LocalLine("! Cannot write TVXERR.LOG");
  }
  // The report comes first: taking the node back may wait for a lock.
  if (exit.Kind != ExitKind::Plain) TakeBackRegistration();
  if (reported) WaitSeconds(5);
  if (BoardLogOpen) {
    Log.Close();
    BoardLogOpen = false;
  }
  if (code == 255) Io.LocalLine("Ctl Break");
}

// A node that ends on an error must not stay behind in the chat for the others.
// The shared files may be why it ends, so each is tried once and its failure let go.
void Door::TakeBackRegistration() {
  if (Tables.BoardLineWritten()) {
    try {
      Tables.UnregisterFromBoard();
    } catch (const ProgramExit&) {
    }
  }
  if (Tables.InChatRegistered()) {
    try {
      Tables.UnregisterFromChat();
    } catch (const ProgramExit&) {
    }
  }
}

void Door::WaitSeconds(int32_t seconds) {
  Io.Flush();
  Platform.Clock.WaitSeconds(seconds);
}

}  // namespace tvx
