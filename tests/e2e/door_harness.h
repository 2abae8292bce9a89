// Runs the built door against a board in a temporary directory: the caller on a
// pseudo-terminal, the sysop's screen in a private tmux server. Every wait is bounded.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/board_writer.h"

struct VTerm;  // libvterm's terminal

namespace tvx::e2e {

constexpr int kWaitMs = 10000;
// Comfortably more than two mailbox polls (8 ticks each, about 0.44 s): only for proof
// that something does not come, after a positive sign that the door has got that far.
constexpr int kQuietMs = 1500;
// Real milliseconds for `ticks` of a door whose clock runs `speed` times as fast (a tick
// is 65536 of the PC timer's 1193180 a second), rounded up.
int DoorTicksMs(int ticks, double speed = 1);

// Caller output without its colour and cursor sequences.
std::string StripAnsi(const std::string& raw);
// Non-empty lines of a text whose lines end in CR LF (or CR, or LF).
std::vector<std::string> SplitLines(const std::string& text);
// Control bytes made visible, for failure messages.
std::string Escaped(const std::string& raw);
size_t CountOf(const std::string& haystack, const std::string& needle);
void SleepMs(int ms);
// Looks at `done` until it holds; false when it did not within timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);

// A log line's time in LogStyle 1, for patterns.
inline constexpr char kLogTime[] = R"(\d\d:\d\d:\d\d)";
// Inline, so that tables of other files may use them during their initialisation.
inline const std::string kLogOff =
    std::string("# ") + kLogTime + " User logged off the chat server";
inline const std::string kGoodbye = "Thankyou for using TOLVEX";
// The log's lines all end in CR LF, and each pattern matches a whole line
// after the one matched before it.
bool LogHasInOrder(const std::string& log, const std::vector<std::string>& patterns,
                   std::string* why);

// What a caller's terminal shows after it has been sent some bytes: libvterm's model
// of a terminal, in UTF-8 as today's are, or in the PC's own set (CP437) as a BBS
// terminal program has it.
class CallerScreen {
 public:
  enum class Charset { Utf8, Pc };
  explicit CallerScreen(Charset charset = Charset::Utf8, int rows = 25, int cols = 80);
  ~CallerScreen();
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  void Feed(const std::string& bytes);
  // A row's text in UTF-8, trailing blanks trimmed; 1-based.
  std::string Row(int row) const;
  std::vector<std::string> Rows() const;
  int CursorRow() const;  // 1-based
  int CursorColumn() const;
  // Every row, for failure messages.
  std::string Dump() const;
  // What the terminal answered to what it was fed (a cursor-position report, say).
  std::string TakeReplies();

 private:
  ::VTerm* vt_ = nullptr;
  std::string replies_;
  Charset charset_;
  int rows_, cols_;
};

// What a wait that gave up prints (for the check that fails after it): `what` it waited
// for, the rows of a terminal fed `raw`, where its cursor is and the last of the bytes.
void ReportGaveUp(const std::string& what, int timeoutMs, const std::string& raw,
                  CallerScreen::Charset charset = CallerScreen::Charset::Pc);

// A board laid out in a fresh temporary directory, removed again at the end
// (kept, and named in the test's output, when the test failed).
// A mailbox whose lines were all taken: removed, or kept in place and emptied.
bool MailboxTaken(const std::string& path);

class TestBoard {
 public:
  TestBoard();
  ~TestBoard();
  TestBoard(const TestBoard&) = delete;
  TestBoard& operator=(const TestBoard&) = delete;

  // Settings to change before Write(): LogStyle 1 so that the log lines carry their tags.
  BoardFiles Files;
  bool Write();

  const std::string& Dir() const { return dir_; }  // the RA directory, ending in "/"
  std::string ChatDir() const { return Files.Chat.ChatDirectory; }
  std::string LogPath() const { return Files.Ra.LogFileName; }
  std::string Log() const { return ReadTextFile(LogPath()); }
  std::string ChatRecPath() const { return ChatDir() + "CHAT.REC"; }
  std::string UserOnPath() const { return dir_ + "USERON.BBS"; }
  std::string MailboxPath(int node) const;
  // The working directory of a node's door (created on demand).
  std::string NodeDir(int node) const;

  // A caller sent into the door by the BBS on `node`: drop files in the node's
  // directory and the BBS's USERON.BBS record for the line.
  bool AddCaller(int node, const ExitInfoFields& exitInfo);
  static ExitInfoFields Caller(const std::string& name, uint16_t timeLeft = 60);
  Bytes ExitInfoWritten(int node) const;  // as AddCaller wrote it

  // The node's CHAT.REC record as bytes (empty when the file is too short).
  Bytes ChatRecordBytes(int node) const;
  Bytes UserOnRecordBytes(int line) const;

 private:
  std::string dir_;
  std::vector<std::pair<int, Bytes>> exitInfos_;
};

// The caller's end of the line: the master side of a pseudo-terminal, read
// continuously so that the door never stalls on a full line.
class CallerLine {
 public:
  CallerLine();
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  bool Open();
  const std::string& SlavePath() const { return slavePath_; }
  void Send(const std::string& bytes);
  std::string Raw();
  std::string Text();  // StripAnsi(Raw())
  // The caller's terminal after all the door sent so far, starting from `before`
  // (what the terminal showed before the door began).
  void Render(CallerScreen& screen, const std::string& before = std::string());
  size_t Mark() { return Text().size(); }
  // Position of `text` in Text() at or after `from`, waiting up to timeoutMs; npos on timeout.
  size_t WaitFor(const std::string& text, size_t from = 0, int timeoutMs = kWaitMs);
  // Each text after the one before it; true when all came in time.
  bool WaitForInOrder(const std::vector<std::string>& texts, size_t from = 0,
                      int timeoutMs = kWaitMs);
  // Waits until at least `count` occurrences of `text` are there.
  bool WaitForCount(const std::string& text, size_t count, int timeoutMs = kWaitMs);
  // Each wait that gives up prints what it waited for, the rendered rows of everything
  // the door sent, and the last of its bytes as they came.
  void ReportGaveUp(const std::string& what, int timeoutMs, const std::string& raw);
  // The caller's modem drops the line.
  void Hangup();
  // The caller stops reading (the door's output backs up on the line), and goes on again.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  // The terminal on the caller's end answers questions as one in this set does (a BBS
  // terminal's PC set unless told), or, silent, not at all; set before Open().
  enum class Answers { Pc, Utf8, Silent };
  void AnswerAs(Answers answers) { answers_ = answers; }

 private:
  void ReadLoop();
  void Answer(const char* bytes, size_t size, std::unique_ptr<CallerScreen>& terminal);
  Answers answers_ = Answers::Pc;
  int master_ = -1;
  int slave_ = -1;  // held so the master never reads as hung up before the door opens it
  std::string slavePath_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string raw_;
};

struct DoorLaunch {
  std::string Binary;
  std::vector<std::string> Args;
  std::string WorkDir;
  std::vector<std::pair<std::string, std::string>> Env;  // set on top of a clean base
  std::vector<std::string> Unset;                        // left out of the base
};

// The base of every door's environment: this process's, without RA and TOLVEX_*.
std::vector<std::string> DoorEnvironment(const DoorLaunch& launch);

class DoorProcess {
 public:
  DoorProcess() = default;
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool Start(const DoorLaunch& launch);
  pid_t Pid() const { return pid_; }
  bool Running();
  void Signal(int sig);
  // The exit code (128 + n for a signal n); -1 after a door that had to be killed.
  int WaitExit(int timeoutMs = kWaitMs);
  std::string Stderr() const { return ReadTextFile(stderrPath_); }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string stderrPath_;
};

struct NodeOptions {
  double ClockSpeed = 1;
  std::string Binary;  // default: the 8088 build
  std::vector<std::pair<std::string, std::string>> Env;
  // StartCaller waits for the greeting; off for a door that is to stop at start-up.
  bool AwaitGreeting = true;
};

// The node's local screen on `terminal` (opened here), a pseudo-terminal the test reads
// and types on as the sysop's.
NodeOptions WithSysopTerminal(CallerLine& terminal, NodeOptions options = {});

// One drop-file session: a caller on a pseudo-terminal, no local screen.
class Node {
 public:
  Node(TestBoard& board, int number, NodeOptions options = {});
  bool Start();
  // The greeting's last line has come.
  bool WaitGreeting(int timeoutMs = kWaitMs);
  void Type(const std::string& keys) { Line.Send(keys); }
  // "/q" and the exit code.
  int Quit();
  // Everything typed so far has been acted on: a /v typed after it has been answered.
  bool WaitCaughtUp(int timeoutMs = kWaitMs);
  // Everything in the node's mailbox has been taken and shown: the mailbox is gone or
  // empty (a node keeps it in place where it watches it), its drain file is gone, and then
  // the node has caught up. Other nodes' lines sent before this are all on the caller's
  // screen, or were thrown away, once it returns true.
  bool WaitMailShown(int timeoutMs = kWaitMs);
  // The door sleeps in a wait for a file another process holds.
  bool WaitUntilWaitingForALock(int timeoutMs = kWaitMs);
  DoorLaunch Launch() const;

  TestBoard& Board;
  int Number;
  NodeOptions Options;
  CallerLine Line;
  DoorProcess Door;
};

// The one way a test sends a caller into the door: the drop files for `fields` on
// `number`, the door started on a line of its own and, unless options say otherwise,
// its greeting waited for (a failure names what the door said).
std::unique_ptr<Node> StartCaller(TestBoard& board, int number, const ExitInfoFields& fields,
                                  NodeOptions options = {});
std::unique_ptr<Node> StartCaller(TestBoard& board, int number, const std::string& name,
                                  NodeOptions options = {});

// A private tmux server with one pane, 80 columns by `rows` (25 unless told), that
// plays the sysop's terminal.
class TmuxScreen {
 public:
  explicit TmuxScreen(int rows = 25);
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Runs the door in the pane (TOLVEX_CONSOLE unset, so the pane is its console).
  bool Start(const DoorLaunch& launch);
  std::string Capture();
  std::vector<std::string> Rows();  // every row, trailing blanks trimmed
  std::string Row(int row);         // 1-based
  std::string Dump();               // numbered rows, for failure messages
  // Both print the screen when they give up.
  bool WaitScreen(const std::string& text, int timeoutMs = kWaitMs);
  bool WaitRow(int row, const std::string& text, int timeoutMs = kWaitMs);
  void Keys(const std::vector<std::string>& keys);
  // The door's exit code from the dead pane; -1 when it did not end in time.
  int WaitExit(int timeoutMs = kWaitMs);

 private:
  bool Tmux(const std::vector<std::string>& args, std::string* out = nullptr);
  void ReportGaveUp(const std::string& what, int timeoutMs);
  int rows_;
  std::string socket_;
  std::string confPath_;
  std::string exitCodePath_;
  bool started_ = false;
};

// Runs a program and collects its standard output; false when it failed or
// did not finish within timeoutMs (it is then killed).
bool RunProgram(const std::vector<std::string>& argv, std::string* out, int timeoutMs);

}  // namespace tvx::e2e
