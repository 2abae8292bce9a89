// One node's door: the session from start-up to goodbye. It wires the pieces together and
// runs the loop; what each piece does lives in its own file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/caller_chat_state.h"
#include "commands/command_context.h"
#include "commands/command_table.h"
#include "commands/line_editor.h"
#include "doorio/door_io.h"
#include "doorio/time_limits.h"
#include "exchange/board_notices.h"
#include "exchange/incoming_sink.h"
#include "exchange/logon_watch.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "member/board_member.h"
#include "platform/append_file.h"
#include "platform/common_pool.h"
#include "platform/environment.h"
#include "platform/node_bell.h"
#include "platform/node_lock.h"
#include "platform/pc_screen.h"
#include "platform/program_exit.h"
#include "session/check_schedule.h"
#include "session/door_platform.h"
#include "session/own_file_watch.h"
#include "session/session_settings.h"
#include "session/sysop_desk.h"

namespace tvx {

struct SessionEnding;

// What a caller reads when the door fails before its greeting.
extern const char kCannotStartText[];

class Door {
 public:
  // The environment is read once, where the program starts; a test may leave it to the
  // door's start.
  Door(DoorPlatform& platform, std::string versionText, std::vector<std::string> args,
       DoorEnvironment environment = ReadDoorEnvironment());
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // The whole program: start-up, main loop, the exit procedure. Returns the exit code.
  int Run();
  // Asked by a blocking wait: true when it must give up for a signal.
  bool WaitMustEnd();

  // What the sysop's screen shows.
  const PcScreen& LocalScreen() const { return screen_; }
  bool SessionRunning() const { return limits_.SessionRunning; }
  // A fatal error left a caller who could not be told on the line: main says it on
  // standard output once the local screen is given back.
  bool CallerUntold() const { return callerUntold_; }

 private:
  // Start-up.
  void ProgramEntry();
  void StartSession();
  void OpenCommonMemory();
  // Exchange type 3: the own area is polled only while some area's owner rings no bell.
  void WatchPoolBells();
  void LookAtPoolBells(int32_t now);
  void CheckExchangeType();
  void OpenBoardLog();
  void Greet();

  // The main loop.
  void MainLoopTurn();
  // A turn's work: input first, then the mailbox and the timed checks.
  void TakeTurn();
  void ServeInput();
  void StartEscapeDeadline();
  void RunChecks();
  TurnFacts Facts() const;
  void TakeWordOfChanges();
  // The main loop's wait: until input, word of a changed own file, a signal or the
  // nearest deadline of the door's own.
  void WaitForWork();
  // Waits on the caller's line, the local keyboard, the signal pipe and the file watch.
  void WaitOnInputs(int ms, bool withWatch);
  // A tick's nap between the keys of a display file or a prompt.
  void ReleaseTimeSlice();
  bool HandleSignals();

  // Every way a session ends goes through LeaveChat.
  void LeaveChat();
  void EndSession(const SessionEnding& ending);
  void LostCarrier();
  void TimeExpired();
  void InactivityTimeout();
  void ExitUser();

  // The exit procedure: run-time error report, the node taken out of the chat after a
  // fatal or run-time error, log closed, "Ctl Break".
  void RuntimeErrorExit(const ProgramExit& exit);
  void ReportFatal(const std::string& message);
  void TellCallerCannotStart();
  void TakeBackRegistration();
  // A wait gave up for a stop or a hang-up: the session ends as the main loop ends it.
  ProgramExit EndAfterStop();
  // Runs a step of an ending; a wait in it given up for the stop skips the step.
  void UnlessStopped(const std::function<void()>& step);
  // The caller's line is gone (looked at now, not as of the last wait).
  bool CallerLineLost();
  // A SIGHUP means the caller is gone: not when the sysop's terminal is one of its own.
  bool HangupEndsSession() const;
  void WriteLogLine(char tag, const std::string& text);
  bool IsSysop() const;
  void WaitSeconds(int32_t seconds);

  DoorPlatform& platform_;
  const std::string versionText_;
  const std::vector<std::string> args_;
  const DoorEnvironment environment_;
  SessionSettings settings_;
  PcScreen screen_;
  DoorIo io_;
  TimeLimits limits_;
  // This node of the board; the door takes its joining and leaving steps in its own order.
  DoorSink sink_{io_};
  BoardMember member_{settings_.Node, sink_, settings_.Exchange};
  NodeTables& tables_ = member_.Tables();
  NodeExchange& exchange_ = member_.Exchange();
  BoardNotices& notices_ = member_.Notices();
  LogonWatch logons_;
  CallerChatState chat_;
  // Before the editor, which hands it the finished lines.
  CommandTable commands_;
  LineEditor editor_;
  SysopDesk desk_;
  CheckSchedule schedule_;
  OwnFileWatch ownFiles_;
  // The BBS's log, open from start-up on.
  AppendFile log_;
  // Held from start-up to the end of the program: this node's number is in use.
  NodeLock& runLock_ = member_.RunLock();
  // Exchange type 3: the board's common memory, mapped for the whole run.
  CommonPool pool_;
  NodeBell bell_;
  bool chatFileWatched_ = false;

  bool callerUntold_ = false;
  bool terminateHandled_ = false;
  bool greeted_ = false;
  bool localScreenDropped_ = false;
  // A drain left more for the next turn, which then comes at once.
  bool drainMore_ = false;
  // The caller's keys served in one turn at most; the rest wait for the next, which
  // then comes at once, so a flood never holds back what comes between the lines.
  static constexpr int kTurnKeys = 256;
  bool keysLeft_ = false;
  // An ESC from the caller is the ESC key once this tick comes with nothing after it.
  int32_t escapeDeadline_ = 0;
  // A busy mailbox's drain waits kGatherMs after the word of a change (see CheckSchedule).
  static constexpr int kGatherMs = 6;
  // What the last wait found: a descriptor it saw nothing on needs no look this turn.
  uint32_t ready_ = ~0u;
};

}  // namespace tvx
