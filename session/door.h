// One node's door: the session from start-up to goodbye.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "commands/command_table.h"
#include "commands/line_editor.h"
#include "doorio/door_io.h"
#include "doorio/time_limits.h"
#include "exchange/board_notices.h"
#include "exchange/logon_watch.h"
#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "platform/append_file.h"
#include "platform/common_pool.h"
#include "platform/environment.h"
#include "platform/node_bell.h"
#include "platform/node_lock.h"
#include "platform/pc_screen.h"
#include "platform/program_exit.h"
#include "records/chat_config.h"
#include "records/exit_info.h"
#include "records/ra_config.h"
#include "session/door_platform.h"

namespace tvx {

constexpr int32_t kMailboxPollTicks = 8;
constexpr int32_t kBoardNoticeTicks = 90;
constexpr int32_t kLogonWatchTicks = 90;
// The same polls where the door is told of changes to the files they look at: only a
// safety net then, ten seconds (a third of the status refresh): an idle node wakes and
// looks at its files that seldom, at a couple of system calls a second.
constexpr int32_t kSafetyPollTicks = 180;

struct SessionEnding;

// What a caller reads when the door fails before its greeting.
extern const char kCannotStartText[];

class Door {
 public:
  // The environment is read once, where the program starts; a test may leave it to the
  // door's start.
  Door(DoorPlatform& platform, std::string versionText, std::vector<std::string> args,
       DoorEnvironment environment = ReadDoorEnvironment());

  // The whole program: start-up, main loop, the exit procedure. Returns the exit code.
  int Run();

  // Pieces of the run, public so tests can drive them one by one.
  void StartSession();
  void MainLoopTurn();
  void HandleLocalKey();
  void ShowStatusPage(int page);
  void DrawStatusLine();
  void LostCarrier();
  void TimeExpired();
  void InactivityTimeout();
  void ExitUser();
  void DosShell();
  // Alt-J: the shell, or a beep where the local screen may be a caller's.
  void ShellKey();
  bool ShellKeyAllowed() const;
  void LockOut();
  void AdjustTime(int direction);
  void WriteLogLine(char tag, const std::string& text);
  // The exit procedure: run-time error report, the node taken out of the chat after a
  // fatal or run-time error, log closed, "Ctl Break".
  void RuntimeErrorExit(const ProgramExit& exit);

  // Every way a session ends goes through here.
  void LeaveChat();
  // A fatal error left a caller who could not be told on the line: main says it on
  // standard output once the local screen is given back.
  bool CallerUntold = false;

  // Asked by a blocking wait: true when it must give up for a signal.
  bool WaitMustEnd();
  // The caller's line is gone (looked at now, not as of the last wait).
  bool CallerLineLost();
  // A SIGHUP means the caller is gone: not when the sysop's terminal is one of its own.
  bool HangupEndsSession() const;

  DoorPlatform& Platform;
  std::string VersionText;
  std::vector<std::string> Args;
  PcScreen Screen;
  DoorIo Io;
  TimeLimits Limits;
  NodeIdentity Self;
  NodeTables Tables;
  NodeExchange Exchange;
  BoardNotices Notices;
  LogonWatch Logons;
  CommandSettings Settings;
  CommandTable Commands;
  LineEditor Editor;
  ChatConfig Config;
  RaConfigRecord RaConfig;
  ExitInfoRecord ExitInfo;
  // The BBS's log, open from start-up on.
  AppendFile Log;
  // Where the node's drop files are: "" for the current directory, else ending in "/".
  std::string DropDirectory;
  // Held from start-up to the end of the program: this node's number is in use.
  NodeLock RunLock;
  // Exchange type 3: the board's common memory, mapped for the whole run.
  CommonPool Pool;
  NodeBell Bell;

  bool& SessionRunning;
  bool& CommandLineLogon;
  bool& DropFilesRead;
  bool& LocalMode;
  bool BoardLogOpen = false;
  bool ExitInfoRead = false;  // and so written back at the end
  uint16_t CallerSecurity = 0;
  bool& ShowLogonsOn;
  int32_t MailboxDeadline = 0, BoardNoticeDeadline = 0, LogonWatchDeadline = 0;
  // A change to the own mailbox, notice file or USERON.BBS came while it could not be
  // looked at.
  bool MailboxChanged = false, NoticeChanged = false, LogonChanged = false;
  int StatusPage = 0;
  uint8_t MultitaskerKind = 0;

 private:
  void ProgramEntry();
  void EndSession(const SessionEnding& ending);
  void ReadRaDirectory();
  void ReadCommandLine();
  void LoadChatConfig();
  void LoadRaConfig();
  void ReadExitInfo();
  void ReadDorInfo();
  bool ReadDoor32();
  void HoldRunLock();
  void OpenCommonMemory();
  void OpenNodeBell();  // exchange type 3, once the run lock is held
  void CheckExchangeType();
  void OpenBoardLog();
  void Greet();
  void FillCommandSettings();
  void ReportFatal(const std::string& message);
  // A drop file's path in the drop-file directory, found in any case.
  std::string DropFile(const char* name) const;
  // None of the drop files is there: said with every name and the directory.
  void NoDropFile();
  void TellCallerCannotStart();
  void TakeBackRegistration();
  // A tick's nap between the keys of a display file or a prompt.
  void ReleaseTimeSlice();
  // The main loop's wait: until input, word of a changed own file, a signal or the
  // nearest deadline of the door's own.
  void WaitForWork();
  // A turn's work: input first, then the mailbox and the timed checks.
  void TakeTurn();
  void WatchOwnFiles();
  // Puts an own mailbox in place and watches it; -1 when it cannot be watched.
  int KeepAndWatch(const std::string& path);
  void WatchYakMailbox();
  bool yakWatchTried_ = false;
  bool RewatchOwnFile(int bit, const std::string& path);
  void TakeWordOfChanges();
  // The mailbox poll's rhythm: a safety net where word of its changes comes.
  int32_t MailboxPollTicks() const;
  bool WatchWorking() const;
  void WaitSeconds(int32_t seconds);
  void Progress(const std::string& text);
  bool IsSysop() const;
  bool HandleSignals();
  ProgramExit EndAfterStop();
  // Runs a step of an ending; a wait in it given up for the stop skips the step.
  void UnlessStopped(const std::function<void()>& step);
  DoorEnvironment environment_;
  bool terminateHandled_ = false;
  bool greeted_ = false;
  bool localScreenDropped_ = false;
  // Bits of Platform.Watch for the own mailbox, yak mailbox, notice file and USERON.BBS
  // (-1: not watched).
  int mailboxWatch_ = -1, yakWatch_ = -1, noticeWatch_ = -1, logonWatch_ = -1;
  // A drain left more for the next turn, which then comes at once.
  bool drainMore_ = false;
  // The caller's keys served in one turn at most; the rest wait for the next, which
  // then comes at once, so a flood never holds back what comes between the lines.
  static constexpr int kTurnKeys = 256;
  bool keysLeft_ = false;
  // A busy mailbox's drain waits kGatherMs after the word of a change (see TakeTurn).
  static constexpr int kGatherMs = 6;
  bool gatherNext_ = false, gathered_ = false, mailboxBusy_ = false;
  int32_t lastNoticedDrain_ = 0;
  // What the last wait found: a descriptor it saw nothing on needs no look this turn.
  uint32_t ready_ = ~0u;
  // Waits on the caller's line, the local keyboard, the signal pipe and the file watch.
  void WaitOnInputs(int ms, bool withWatch);
};

}  // namespace tvx
