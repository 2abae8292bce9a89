// The program around one session: the pieces wired, the exit procedure, the logs.
#include "session/door.h"

#include "platform/caller_name_key.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/stop_grace.h"
#include "platform/text_utils.h"
#include "platform/tick_clock.h"
#include "session/board_log.h"
#include "session/error_reports.h"

namespace tvx {

const char kCannotStartText[] = "Sorry, the chat cannot start on this node. Please tell the sysop.";

Door::Door(DoorPlatform& platform, std::string versionText, std::vector<std::string> args,
           DoorEnvironment environment)
    : platform_(platform),
      versionText_(std::move(versionText)),
      args_(std::move(args)),
      environment_(std::move(environment)),
      io_(platform.Line, screen_, platform.Local, settings_.Modes),
      limits_(platform.Clock, io_),
      logons_(tables_, io_),
      commands_(CommandContext{
          settings_.Node, settings_.Commands, io_, limits_, tables_, exchange_, notices_, logons_,
          chat_, [this](char tag, const std::string& text) { WriteLogLine(tag, text); },
          [this] { LeaveChat(); }, [this] { editor_.ClearLine(); },
          [this] { limits_.CheckMinuteWarnings(); }}),
      editor_(io_, commands_, chat_, settings_.Commands),
      desk_(platform, screen_, io_, limits_, exchange_, editor_, settings_,
            SysopDesk::Endings{[this] { ExitUser(); }, [this] { LeaveChat(); }}),
      ownFiles_(platform.Watch, exchange_, notices_, settings_.Node, schedule_) {
  limits_.DrawStatusLine = [this] { desk_.DrawStatusLine(); };
  exchange_.LocalTime = [this] { return platform_.Clock.LocalTime(); };
  // Another node's broken files are its trouble: logged, and the session goes on.
  exchange_.LogDeliveryTrouble = [this](const std::string& text) { WriteLogLine('!', text); };
  notices_.LogDeliveryTrouble = exchange_.LogDeliveryTrouble;
  tables_.LogBoardTrouble = exchange_.LogDeliveryTrouble;
  io_.AfterDoorKey = [this] {
    ReleaseTimeSlice();
    limits_.CheckMinuteWarnings();
  };
}

int Door::Run() {
  // The SHARE test before anything is touched.
  chat_.LeaveYak();
  logons_.SetShowLogons(true);
  if (!platform_.ShareLoaded()) {
    io_.LocalText("\a\a\a");
    io_.LocalLine("SHARE.EXE NOT LOADED");
    io_.LocalLine("IT IS CRITICAL THAT SHARE.EXE IS LOADED FOR THIS PROGRAM");
    io_.LocalLine("Believe me. Ive seen it trash files when it isint loaded");
    io_.LocalLine("Just type share and return");
    io_.Flush();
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
  io_.Flush();
  return ending.Code;
}

void Door::ProgramEntry() {
  limits_.SessionRunning = true;
  StartSession();
  ownFiles_.Start();
  WatchPoolBells();
  if (!settings_.Node.CommandLineLogon) limits_.SetTimeLimit(settings_.ExitInfo.TimeLeft());
  limits_.ResetInactivity();
  desk_.ShowStatusPage(0);
  while (limits_.SessionRunning) MainLoopTurn();
}

bool Door::HangupEndsSession() const {
  return settings_.Modes.LocalMode || platform_.CallerOnConsole;
}

bool Door::WaitMustEnd() {
  // Asked as a wait begins: the step's progress line is on the sysop's screen meanwhile.
  platform_.Local.Refresh(screen_);
  // Nobody reads the sysop's keys during a wait: a Ctrl-C among them is the break.
  platform_.Local.KeyWaiting();
  SignalFlags s = platform_.Signals();
  // The caller's line is looked at afresh: the wait that saw it quiet was before this one.
  const bool lineLost = CallerLineLost();
  return s.Interrupted || s.Terminated || lineLost || (s.HungUp && HangupEndsSession());
}

bool Door::CallerLineLost() {
  if (settings_.Modes.LocalMode || !io_.FossilPresent) return false;
  platform_.Line.QuietSinceWait(false);
  return !io_.CarrierPresent();
}

ProgramExit Door::EndAfterStop() {
  ProgramExit ending{ExitKind::Plain, 0, std::string(), 0, std::string()};
  if (!tables_.InChatRegistered()) return ending;  // given up before anything was registered
  try {
    // A caller who hung up ends as a lost carrier, even where the hang-up signal alone
    // would have meant the sysop's terminal.
    if (!HandleSignals() && limits_.SessionRunning && CallerLineLost()) LostCarrier();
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
  return SameCallerName(settings_.Node.CallerName, settings_.RaConfig.SysopName);
}

void Door::WriteLogLine(char tag, const std::string& text) {
  if (!log_.IsOpen()) return;
  log_.Append(LogLine(settings_.RaConfig.LogStyle, tag, settings_.Node.NodeText,
                      platform_.Clock.LocalTime(), text));
}

void Door::ReportFatal(const std::string& message) {
  io_.LocalLine("\a! " + message);
  if (log_.IsOpen()) {
    WriteLogLine('!', message);
    log_.Close();
  } else {
    std::string report =
        FatalReport(versionText_, settings_.Node.NodeText, platform_.Clock.LocalTime(), message);
    if (!AppendErrorLog(kErrorLogName, report)) io_.LocalLine("! Cannot write TVXERR.LOG");
    if (platform_.ReportAside) platform_.ReportAside(AsideLine(message));
  }
}

// Better a line than a blank screen for a caller the door could not take in.
void Door::TellCallerCannotStart() {
  if (settings_.Modes.LocalMode || greeted_) return;
  if (!io_.FossilPresent) {
    callerUntold_ = !platform_.CallerLineNamed;
    if (callerUntold_ || !io_.OpenFossil(settings_.Modes.FossilPort)) return;
  }
  io_.PrintLine("");
  io_.PrintLine(kCannotStartText);
  io_.Flush();
  io_.CloseFossil();
}

void Door::RuntimeErrorExit(const ProgramExit& exit) {
  int code = exit.Code;
  const bool reported = code != 0 && code != 1 && code != 255;
  if (reported) {
    const bool detailed = !exit.Detail.empty();
    WriteLogLine('!', "Run Time Error Occured. See TVXERR.LOG");
    if (detailed) WriteLogLine('!', exit.Detail);
    io_.LocalLine("\a! Run Time Error Occured. See TVXERR.LOG");
    if (detailed) io_.LocalLine("! " + exit.Detail);
    std::string report = RuntimeReport(versionText_, settings_.Node.NodeText,
                                       platform_.Clock.LocalTime(), code, exit.Address);
    // The box stays as it is; without the board's log the detail follows it here.
    if (detailed && !log_.IsOpen()) report += RuntimeDetailLine(exit.Detail);
    if (!AppendErrorLog(kErrorLogName, report)) io_.LocalLine("! Cannot write TVXERR.LOG");
    if (platform_.ReportAside)
      platform_.ReportAside(AsideLine("Run Time Error " + std::to_string(code) +
                                      (detailed ? ": " + exit.Detail : std::string())));
  }
  // The report comes first: taking the node back may wait for a lock.
  if (exit.Kind != ExitKind::Plain) TakeBackRegistration();
  if (reported) WaitSeconds(5);
  log_.Close();
  if (code == 255) io_.LocalLine("Ctl Break");
}

// A node that ends on an error must not stay behind in the chat for the others.
void Door::TakeBackRegistration() {
  member_.TakeBackRegistration();
}

void Door::WaitSeconds(int32_t seconds) {
  io_.Flush();
  // Once a wait has seen a stop, the ending has its one grace and no pause beside it.
  if (StopGraceStarted()) return;
  platform_.Clock.WaitSeconds(seconds);
}

}  // namespace tvx
