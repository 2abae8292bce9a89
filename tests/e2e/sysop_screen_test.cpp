// The node's own screen and keyboard, played by a tmux pane.
#include <gtest/gtest.h>

#include <regex>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

// Runs the door in a tmux pane, so that the sysop's screen can be read back as rows and the
// sysop's keys can be sent to it. WatchedScreenSession adds a second node on the channel as a
// witness; the local-logon and start-up tests launch the door by hand instead. A session test
// waits for a known text, sends keys, waits for the exit, and then compares what screen, callers,
// log and board records hold.
constexpr size_t npos = std::string::npos;
// What the channel puts in front of a line from node 1. It must match the name given to AddCaller
// below; the trailing space lets a test append the bare text.
const std::string kFrom = "(1:ALICE ONE) ";

// The text at a column (1-based) of a captured row.
std::string At(const std::string& row, int col, size_t length) {
  size_t from = static_cast<size_t>(col - 1);
  // A row captured shorter than the column gives an empty string, where substr alone would throw.
  // One that ends partway gives a shorter piece, which then fails the comparison.
  return from < row.size() ? row.substr(from, length) : std::string();
}

// Node 1's caller on a pseudo-terminal, its door in the pane; node 2 watches the channel.
struct WatchedScreenSession {
  // EXPECT, because gtest's ASSERT macros return from the function, which a constructor does not
  // allow.
  explicit WatchedScreenSession(uint16_t timeLeft = 60, int screenRows = 25) : screen(screenRows) {
    EXPECT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
    EXPECT_TRUE(board.AddCaller(1, TestBoard::Caller("ALICE ONE", timeLeft)));
  }
  // An ASSERT that fails in here only leaves Start(), so a test must look at HasFatalFailure()
  // straight after the call. The watcher goes first: it has to be in the channel already to be
  // shown the subject's arrival.
  void Start() {
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(watcher.WaitGreeting());
    ASSERT_TRUE(subject.Line.Open());
    ASSERT_TRUE(screen.Start(subject.Launch()));
    ASSERT_TRUE(subject.WaitGreeting()) << subject.Line.Text() << screen.Capture();
    ASSERT_TRUE(screen.WaitScreen("You are on node 01")) << screen.Capture();
    // Once the arrival has been seen, a mark taken after Start() lies behind it. Without this wait
    // the "Entering.." line could turn up among the lines that SysopKey compares exactly.
    ASSERT_NE(watcher.Line.WaitFor(kFrom + "Entering.."), npos);
  }
  TestBoard board;
  Node watcher{board, 2};
  Node subject{board, 1};
  TmuxScreen screen;
};

// One sysop key that ends the session. Key is in tmux's notation, where M-x is Alt-X. ChannelSees
// holds the texts without node 1's prefix and must be complete, since the test allows no further
// lines from that node.
struct KeyCase {
  const char* Name;
  std::string Key;
  std::vector<std::string> CallerSees;
  std::vector<std::string> ChannelSees;
  std::vector<std::string> LogLines;
};

const KeyCase kKeyCases[] = {
    {"AltX", "M-x", {kGoodbye}, {"Leaving..."}, {kLogOff}},
    {"AltH",
     "M-h",
     {"The SysOp has exited you ...", kGoodbye},
     {"SysOp exited user", "Leaving..."},
     {kLogOff}},
    // The lock-out ends the session through the time limit at the next check.
    {"AltL",
     "M-l",
     {"You have been locked out of the system by the SysOp", "Please dont call back!", kGoodbye},
     {"User was locked out by SysOp", "Out of time", "Leaving..."},
     {std::string(R"(\+ )") + kLogTime + " Time Expired", kLogOff}},
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.Name;
}

class SysopKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SysopKey, EndsTheCallersSession) {
  const KeyCase& c = GetParam();
  WatchedScreenSession s;
  s.Start();
  if (HasFatalFailure()) return;
  size_t callerMark = s.subject.Line.Mark();
  size_t watchMark = s.watcher.Line.Mark();
  s.screen.Keys({c.Key});
  EXPECT_EQ(s.screen.WaitExit(), 0) << s.screen.Capture();

  EXPECT_TRUE(s.subject.Line.WaitForInOrder(c.CallerSees, callerMark)) << s.subject.Line.Text();
  std::vector<std::string> channel;
  for (const std::string& text : c.ChannelSees) channel.push_back(kFrom + text);
  EXPECT_TRUE(s.watcher.Line.WaitForInOrder(channel, watchMark)) << s.watcher.Line.Text();
  // This wait comes before the lines are collected, so that an extra line still on its way through
  // the mailbox is counted too.
  EXPECT_TRUE(s.watcher.WaitMailShown());
  // Exactly those, and no others.
  std::vector<std::string> got;
  // rfind with position 0 can match only at the start, so this keeps the lines that begin with
  // node 1's prefix: exactly two for Alt-H, three for Alt-L.
  for (const std::string& line : SplitLines(s.watcher.Line.Text().substr(watchMark)))
    if (line.rfind(kFrom, 0) == 0) got.push_back(line);
  EXPECT_EQ(got, channel);

  std::string why, log = s.board.Log();
  EXPECT_TRUE(LogHasInOrder(log, c.LogLines, &why)) << why << "\n" << log;
  EXPECT_EQ(s.board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
  EXPECT_FALSE(FileExists(s.board.MailboxPath(1)));
  Bytes exitInfo;
  ASSERT_TRUE(ReadFileBytes(s.board.NodeDir(1) + "/EXITINFO.BBS", exitInfo));
  EXPECT_EQ(exitInfo, s.board.ExitInfoWritten(1));
  EXPECT_EQ(s.watcher.Quit(), 0);
}

// gtest takes only letters, digits and underscores in these names, and no duplicates, so each Name
// in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Keys, SysopKey, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& p) {
                           return std::string(p.param.Name);
                         });

// The sysop's shell runs on the sysop's terminal, while the caller waits and
// sees only the door's texts.
TEST(SysopShell, RunsOnTheSysopsTerminalAndComesBack) {
  WatchedScreenSession s;
  // Set before Start(), which asks the node for its launch. COMSPEC names the shell the door runs,
  // and PS1 gives it a prompt that the pane can be searched for.
  s.subject.Options.Env = {{"COMSPEC", "/bin/sh"}, {"PS1", "shell-ready> "}};
  s.Start();
  if (HasFatalFailure()) return;
  size_t callerMark = s.subject.Line.Mark();
  s.screen.Keys({"M-j"});
  ASSERT_TRUE(s.subject.Line.WaitForInOrder(
      {"Scuse me while I shell to dos...", "Wont be a minute..."}, callerMark));
  ASSERT_TRUE(s.screen.WaitScreen("shell-ready>")) << s.screen.Capture();
  // The shell works out the sum, so the typed command shows "$((6*7))" and only its output shows
  // "42". Waiting for "42" proves that the command ran, not just that the keys were echoed.
  s.screen.Keys({"echo in-the-$((6*7))-shell", "Enter"});
  ASSERT_TRUE(s.screen.WaitScreen("in-the-42-shell")) << s.screen.Capture();
  s.screen.Keys({"exit", "Enter"});
  ASSERT_NE(s.subject.Line.WaitFor("Im finished now. Thanks..", callerMark), npos);
  // Checked after the closing text has arrived: shell output sent to the caller by mistake would
  // have come before it.
  EXPECT_EQ(s.subject.Line.Text().find("in-the-42-shell"), npos);
  // Back in the chat: the caller's lines still go to the channel.
  s.subject.Type("after the shell\r");
  EXPECT_NE(s.watcher.Line.WaitFor(kFrom + "after the shell"), npos);
  s.screen.Keys({"M-x"});
  EXPECT_EQ(s.screen.WaitExit(), 0);
  EXPECT_EQ(s.watcher.Quit(), 0);
}

struct Piece {
  int Row, Column;
  std::string Text;
};

TEST(StatusLine, ShowsTheCallersPagesBelowTheChat) {
  WatchedScreenSession s;
  s.Start();
  if (HasFatalFailure()) return;
  // "[Line: 01]" starts at column 71 and is ten characters long, so it ends at column 80. The
  // minutes after "Time: " are left out because they change; a pattern further down matches them.
  const std::vector<Piece> page0 = {{24, 1, "ALICE ONE of Springfield at 2400"},
                                    {24, 71, "[Line: 01]"},
                                    {25, 1, "Security: 100 Time: "},
                                    {25, 58, "[ANSI]"}};
  struct Step {
    std::string Key;  // "" for the start
    std::vector<Piece> Shown;
    std::vector<int> BlankRows;
  };
  // The order matters, as each step starts from the page the last one left. F5 comes before both
  // Up and F1 so that the return to the first page is a visible change.
  const std::vector<Step> steps = {
      {"", page0, {}},
      {"F2",
       {{24, 1, "Voice#: 555-0199"},
        {24, 25, "Last Call: 12:34 on 07-17-91 First Call: 01-02-90"},
        {25, 1, " Data#: 555-0100"},
        {25, 22, "Times Called: 17"}},
       {}},
      {"F3", {{24, 1, "Uploads: 120k, 3 files  Downloads: 450k, 9 files"}}, {25}},
      {"F4",
       {{24, 1, "Last Caller: Previous Caller Total System Calls: 1234 Security: 100"}},
       {25}},
      {"F5",
       {{24, 1, "Msgs Posted: 42 High Read: 300"}, {25, 1, "Netmail Credit: 5 Handle: Caller"}},
       {}},
      // Giving time goes back to the first page.
      {"Up", page0, {}},
      {"F5", {{24, 1, "Msgs Posted: 42 High Read: 300"}}, {}},
      {"F1", page0, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("key " + step.Key);
    if (!step.Key.empty()) s.screen.Keys({step.Key});
    const Piece& first = step.Shown.front();
    ASSERT_TRUE(s.screen.WaitRow(first.Row, first.Text)) << s.screen.Capture();
    std::vector<std::string> rows = s.screen.Rows();
    for (const Piece& p : step.Shown)
      EXPECT_EQ(At(rows[static_cast<size_t>(p.Row - 1)], p.Column, p.Text.size()), p.Text)
          << "row " << p.Row << ": " << rows[static_cast<size_t>(p.Row - 1)];
    for (int r : step.BlankRows) EXPECT_EQ(rows[static_cast<size_t>(r - 1)], "") << "row " << r;
  }
  std::string row25 = s.screen.Row(25);
  EXPECT_TRUE(std::regex_search(row25, std::regex(R"(^Security: 100 Time: (59|60) mins)")))
      << row25;

  // The chat scrolls in rows 1-23 and never over the status rows.
  std::string lines;
  // Thirty lines are more than the 23 rows of the chat window, so it has to scroll.
  for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r";
  s.subject.Type(lines);
  ASSERT_TRUE(s.screen.WaitScreen("line 29")) << s.screen.Capture();
  std::vector<std::string> rows = s.screen.Rows();
  EXPECT_EQ(At(rows[23], 1, 32), "ALICE ONE of Springfield at 2400");
  EXPECT_EQ(rows[24].rfind("Security: 100 Time: ", 0), 0u) << rows[24];
  bool lastLineInWindow = false;
  // WaitScreen would be content with the text in any row; this loop looks only at indexes 0 to 22,
  // which are rows 1 to 23.
  for (int r = 0; r < 23; ++r) lastLineInWindow = lastLineInWindow || rows[r] == "line 29";
  EXPECT_TRUE(lastLineInWindow) << s.screen.Capture();

  s.screen.Keys({"M-x"});
  EXPECT_EQ(s.screen.WaitExit(), 0);
  EXPECT_EQ(s.watcher.Quit(), 0);
}

// The sysop's terminal may have any height: the status line takes its last two rows,
// the chat the rows above.
TEST(StatusLine, SitsOnTheLastTwoRowsOfAnyTerminal) {
  // One height below the default of 25 and one above. The chat then has 22 or 28 rows, so 30 lines
  // scroll in both.
  for (int height : {24, 30}) {
    SCOPED_TRACE(std::to_string(height) + " rows");
    WatchedScreenSession s(60, height);
    s.Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(s.screen.WaitRow(height, "Security: 100 Time: ")) << s.screen.Capture();
    EXPECT_EQ(At(s.screen.Row(height - 1), 1, 32), "ALICE ONE of Springfield at 2400")
        << s.screen.Capture();
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r";
    s.subject.Type(lines);
    ASSERT_TRUE(s.screen.WaitScreen("line 29")) << s.screen.Capture();
    std::vector<std::string> rows = s.screen.Rows();
    // Stays -1 if no row matches, which fails the check for at least 1. Otherwise it holds the
    // lowest matching row, counted from 1, and must not pass row 22 of 24 or row 28 of 30.
    int at = -1;
    for (int r = 0; r < height; ++r)
      if (rows[static_cast<size_t>(r)] == "line 29") at = r + 1;
    EXPECT_GE(at, 1) << s.screen.Capture();
    EXPECT_LE(at, height - 2) << "the chat stays above the status line\n" << s.screen.Capture();
    EXPECT_EQ(rows[static_cast<size_t>(height - 1)].rfind("Security: 100 Time: ", 0), 0u)
        << s.screen.Capture();
    s.screen.Keys({"M-x"});
    EXPECT_EQ(s.screen.WaitExit(), 0);
    EXPECT_EQ(s.watcher.Quit(), 0);
  }
}

// A logon by hand: no drop files, no line, no status rows, no time limits.
TEST(LocalLogon, RunsWithoutDropFilesAndClearsItsBoardRecord) {
  TestBoard board;
  auto watching = StartCaller(board, 1, "ALICE ONE");
  if (HasFailure()) return;
  Node& watcher = *watching;

  DoorLaunch launch;
  launch.Binary = TOLVEX_BIN;
  launch.Args = {"3", "John", "Smith", "quiet"};
  launch.WorkDir = board.NodeDir(3);
  // A FOSSIL device that would fail if it were opened; a clock fast enough
  // that the inactivity limit would have struck.
  launch.Env = {
      {"RA", board.Dir()}, {"TOLVEX_FOSSIL", "/nonexistent"}, {"TOLVEX_CLOCK_SPEED", "300"}};
  TmuxScreen screen;
  ASSERT_TRUE(screen.Start(launch));
  ASSERT_TRUE(screen.WaitScreen("Please type /? and return for help.")) << screen.Capture();
  EXPECT_NE(screen.Capture().find("You are on node 03"), npos);
  ASSERT_NE(watcher.Line.WaitFor("(3:John Smith) Entering.."), npos);

  std::vector<UserOnRecord> users = ReadUserOn(board.UserOnPath());
  // Records are placed by node number, so node 3's is the third. Node 2 has never started, and its
  // slot must hold an encoded blank record rather than stray bytes.
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[1].Encode(), UserOnRecord().Encode()) << "padding";
  EXPECT_EQ(users[2].Name, "John Smith");
  EXPECT_EQ(users[2].Line, 3);
  EXPECT_EQ(users[2].Baud, 0);
  EXPECT_EQ(users[2].City, "The SysOps Terminal");
  EXPECT_EQ(users[2].DoNotDisturb, 1);
  EXPECT_EQ(users[2].Status, 0);

  size_t mark = watcher.Line.Mark();
  screen.Keys({"hello from the console", "Enter"});
  EXPECT_NE(watcher.Line.WaitFor("(3:John Smith) hello from the console", mark), npos);
  // Six door minutes pass in 1.2 seconds: no warning, no exit. Time passing is the point,
  // and a local session shows nothing of its clock; a line typed after it shows the door
  // has had its turns since.
  SleepMs(1200);
  screen.Keys({"after five minutes", "Enter"});
  EXPECT_NE(watcher.Line.WaitFor("(3:John Smith) after five minutes", mark), npos);
  std::string shown = screen.Capture();
  EXPECT_EQ(shown.find("inactivity"), npos) << shown;
  EXPECT_EQ(shown.find("Min Warning"), npos) << shown;
  std::vector<std::string> rows = screen.Rows();
  EXPECT_EQ(rows[23], "");
  EXPECT_EQ(rows[24], "");

  screen.Keys({"M-x"});
  EXPECT_EQ(screen.WaitExit(), 0) << screen.Capture();
  EXPECT_NE(watcher.Line.WaitFor("(3:John Smith) Leaving...", mark), npos);
  // After a local logon the door clears its own USERON.BBS record, whereas a drop-file caller's is
  // left for the BBS.
  EXPECT_EQ(board.UserOnRecordBytes(3), Bytes(UserOnRecord::kSize, 0));
  EXPECT_EQ(board.ChatRecordBytes(3), Bytes(ChatRecord::kSize, 0));
  EXPECT_FALSE(FileExists(board.NodeDir(3) + "/EXITINFO.BBS"));
  std::string why, log = board.Log();
  EXPECT_TRUE(LogHasInOrder(
      log, {std::string("# ") + kLogTime + " John Smith logged onto the chat server", kLogOff},
      &why))
      << why << "\n"
      << log;
  EXPECT_EQ(log.find("Fossil"), npos) << log;
  EXPECT_EQ(watcher.Quit(), 0);
}

TEST(LocalLogon, CtrlBreakEndsWith255AndLeavesTheRecords) {
  TestBoard board;
  DoorLaunch launch;
  launch.Binary = TOLVEX_BIN;
  launch.Args = {"2", "Jane", "Doe"};
  launch.WorkDir = board.NodeDir(2);
  launch.Env = {{"RA", board.Dir()}};
  TmuxScreen screen;
  ASSERT_TRUE(screen.Start(launch));
  ASSERT_TRUE(screen.WaitScreen("Please type /? and return for help.")) << screen.Capture();
  screen.Keys({"C-c"});
  ASSERT_TRUE(screen.WaitScreen("Ctl Break")) << screen.Capture();
  EXPECT_EQ(screen.WaitExit(), 255);
  Bytes record = board.ChatRecordBytes(2);
  ASSERT_EQ(record.size(), ChatRecord::kSize);
  // Ctrl-Break skips the normal leave: the record still says the node is in chat on channel 1,
  // where an ordinary exit would have zeroed it.
  ChatRecord chat = ChatRecord::Decode(record.data());
  EXPECT_EQ(chat.ChatState, kInChat);
  EXPECT_EQ(chat.Channel, 1);
  std::vector<UserOnRecord> users = ReadUserOn(board.UserOnPath());
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].Name, "Jane Doe");
  std::string log = board.Log();
  EXPECT_EQ(log.find("User logged off the chat server"), npos) << log;
  EXPECT_FALSE(FileExists(board.NodeDir(2) + "/TVXERR.LOG"));
}

struct BuildCase {
  const char* Name;
  std::string Binary;
  std::string Version;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.Name;
}

class StartupScreen : public ::testing::TestWithParam<BuildCase> {};

// A start-up that stops after the banner leaves banner, progress lines and the
// fatal message on the screen.
TEST_P(StartupScreen, ShowsBannerProgressAndTheFatalMessage) {
  const BuildCase& c = GetParam();
  TestBoard board;
  // Taking the configuration away is what stops the start-up, after the command line has been
  // read.
  ASSERT_EQ(::unlink((board.Dir() + "TXCONFIG.CFG").c_str()), 0);
  DoorLaunch launch;
  launch.Binary = c.Binary;
  launch.Args = {"1", "Test", "User"};
  launch.WorkDir = board.NodeDir(1);
  launch.Env = {{"RA", board.Dir()}};
  TmuxScreen screen;
  ASSERT_TRUE(screen.Start(launch));
  EXPECT_EQ(screen.WaitExit(), 1);
  // The door has ended: its last screen stands wherever the terminal left it.
  std::vector<std::string> rows = screen.Rows();
  size_t top = 0;
  while (top < rows.size() && rows[top].rfind("TOLVEX ver ", 0) != 0) ++top;
  // Rows top to top + 6 are read below. If the banner was not found, top equals rows.size() and
  // this stops the test before an index runs off the end.
  ASSERT_LE(top + 7, rows.size()) << screen.Capture();
  EXPECT_EQ(rows[top].rfind("TOLVEX ver " + c.Version, 0), 0u) << rows[top];
  EXPECT_EQ(rows[top + 2], "Compiled on Thursday July 18, 1991  at  2:17:05 p.m.");
  EXPECT_EQ(rows[top + 3], "");
  EXPECT_EQ(rows[top + 4], " \u25A0 Reading Command Line");
  EXPECT_EQ(rows[top + 5], " \u25A0 Loading TOLVEX config");
  EXPECT_EQ(rows[top + 6], "! Error Opening TXCONFIG.CFG. Please run TVXSETUP");
  std::string report = ReadTextFile(launch.WorkDir + "/TVXERR.LOG");
  EXPECT_NE(report.find("    Error in TOLVEX v" + c.Version + " On line [01]\r\n"), npos)
      << Escaped(report);
}

INSTANTIATE_TEST_SUITE_P(Builds, StartupScreen,
                         ::testing::Values(BuildCase{"Build8088", TOLVEX_BIN, "1.0 8088"},
                                           BuildCase{"Build286", TOLVEX286_BIN, "1.0 286"}),
                         [](const ::testing::TestParamInfo<BuildCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace tvx::e2e
