// Start-ups that cannot go on: the message, where it is written, the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
const std::string kTop = "\xDA" + std::string(70, '\xC4') + "\xBF";
const std::string kBottom = "\xC0" + std::string(70, '\xC4') + "\xD9";
const std::vector<std::string> kLocalLogon = {"1", "Test", "User"};

// Lines of a CR LF text; false when a line ends otherwise.
bool CrLfLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == npos) return false;
    std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != npos) return false;
    lines.push_back(line);
    at = end + 2;
  }
  return true;
}

struct DoorRun {
  int ExitCode = -1;
  std::string ErrorLog;  // TVXERR.LOG in the working directory
  std::string Output;    // standard output and error, a file
  std::string BoardLog;
  bool BoardLogExists = false;
};

DoorRun RunDoor(TestBoard& board, DoorLaunch launch) {
  DoorProcess door;
  DoorRun run;
  EXPECT_TRUE(door.Start(launch));
  run.ExitCode = door.WaitExit();
  run.ErrorLog = ReadTextFile(launch.WorkDir + "/TVXERR.LOG");
  run.Output = ReadTextFile(launch.WorkDir + "/door-output.txt");
  run.BoardLogExists = FileExists(board.LogPath());
  run.BoardLog = board.Log();
  return run;
}

DoorLaunch BaseLaunch(TestBoard& board, std::vector<std::string> args) {
  DoorLaunch launch;
  launch.Binary = TOLVEX_BIN;
  launch.Args = std::move(args);
  launch.WorkDir = board.NodeDir(1);
  launch.Env = {{"RA", board.Dir()}, {"TOLVEX_CONSOLE", "none"}, {"TOLVEX_FOSSIL", "/nonexistent"}};
  return launch;
}

struct FatalCase {
  const char* Name;
  std::vector<std::string> Args;
  std::function<void(TestBoard&, DoorLaunch&)> Setup;
  std::string Message;   // "<RA>" stands for the RA directory
  bool WholeMessage;     // false: the message line only starts with it
  std::string NodeText;  // as the report names the line
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.Name;
}

void ChangeChat(TestBoard& b, const std::function<void(ChatConfig&)>& change) {
  change(b.Files.Chat);
  ASSERT_TRUE(b.Write());
}

// Fatal errors before the board's log is open: a boxed report in TVXERR.LOG.
const FatalCase kBeforeLog[] = {
    {"RaUnset", kLocalLogon, [](TestBoard&, DoorLaunch& s) { s.Env.erase(s.Env.begin()); },
     "Cant find RA enviroment Variable", true, ""},
    {"NoLineNumber", {}, nullptr, "Error on Command line, you forgot the line no", true, ""},
    {"LineNumber100", {"100", "Test", "User"}, nullptr, "Error on Command line", false, ""},
    {"LineNumber0", {"0"}, nullptr, "Error on Command line", false, ""},
    {"LineNumberNotANumber", {"abc"}, nullptr, "Error on Command line", false, ""},
    {"TxConfigMissing", kLocalLogon,
     [](TestBoard& b, DoorLaunch&) { ::unlink((b.Dir() + "TXCONFIG.CFG").c_str()); },
     "Error Opening TXCONFIG.CFG. Please run TVXSETUP", true, "01"},
    {"TxConfigShort", kLocalLogon,
     [](TestBoard& b, DoorLaunch&) {
       ASSERT_TRUE(WriteFileBytes(b.Dir() + "TXCONFIG.CFG", Bytes(50, 0)));
     },
     "Error Reading TXCONFIG.CFG. Please run TVXSETUP", true, "01"},
    {"ConfigRaMissing", kLocalLogon,
     [](TestBoard& b, DoorLaunch&) { ::unlink((b.Dir() + "CONFIG.RA").c_str()); },
     "Error Opening <RA>CONFIG.RA", true, "01"},
    {"ExchangeType2", kLocalLogon,
     [](TestBoard& b, DoorLaunch&) { ChangeChat(b, [](ChatConfig& c) { c.ExchangeType = 2; }); },
     "DDE Type not supported", true, "01"},
    {"ExchangeType3WithoutCommonMemory", kLocalLogon,
     [](TestBoard& b, DoorLaunch&) { ChangeChat(b, [](ChatConfig& c) { c.ExchangeType = 3; }); },
     "DesqView Not loaded", true, "01"},
    {"ExitInfoMissing",
     {"1"},
     [](TestBoard& b, DoorLaunch&) {
       ASSERT_TRUE(b.AddCaller(1, TestBoard::Caller("ALICE ONE")));
       ::unlink((b.NodeDir(1) + "/EXITINFO.BBS").c_str());
     },
     "Error reading EXITINFO.BBS",
     true,
     "01"},
    {"DorInfoMissing",
     {"1"},
     [](TestBoard& b, DoorLaunch&) {
       ASSERT_TRUE(b.AddCaller(1, TestBoard::Caller("ALICE ONE")));
       ::unlink((b.NodeDir(1) + "/DORINFO1.DEF").c_str());
     },
     "Error Reading DORINFO1.DEF",
     true,
     "01"},
};

// The message with the board's RA directory in place of "<RA>".
std::string MessageOn(const TestBoard& board, std::string message) {
  size_t ra = message.find("<RA>");
  if (ra != npos) message.replace(ra, 4, board.Dir());
  return message;
}

class FatalBeforeLog : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalBeforeLog, ReportsInTheErrorLogAndExitsWith1) {
  const FatalCase& c = GetParam();
  TestBoard board;
  DoorLaunch launch = BaseLaunch(board, c.Args);
  if (c.Setup) c.Setup(board, launch);
  if (HasFatalFailure()) return;
  DoorRun run = RunDoor(board, launch);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_FALSE(run.BoardLogExists);
  // Nothing of the node's was registered.
  EXPECT_FALSE(FileExists(board.ChatRecPath()));

  std::vector<std::string> lines;
  ASSERT_TRUE(CrLfLines(run.ErrorLog, lines)) << Escaped(run.ErrorLog);
  ASSERT_EQ(lines.size(), 7u) << Escaped(run.ErrorLog);
  EXPECT_EQ(lines[0], kTop);
  EXPECT_EQ(lines[1], "    Error in TOLVEX v1.0 8088 On line [" + c.NodeText + "]");
  EXPECT_TRUE(std::regex_match(
      lines[2],
      std::regex(R"(  On [A-Z][a-z]+day [A-Z][a-z]+ \d{1,2}, \d{4} .*\d:\d\d:\d\d [ap]\.m\.)")))
      << lines[2];
  EXPECT_EQ(lines[3], "");
  std::string message = MessageOn(board, c.Message);
  if (c.WholeMessage)
    EXPECT_EQ(lines[4], "  " + message);
  else
    EXPECT_EQ(lines[4].rfind("  " + message, 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], kBottom);
  // Standard error is no terminal here: the reason is there too, for the board's journal.
  EXPECT_NE(run.Output.find("tolvex: " + message), npos) << run.Output;
  EXPECT_NE(run.Output.find(" (TVXERR.LOG)\n"), npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(Startups, FatalBeforeLog, ::testing::ValuesIn(kBeforeLog),
                         [](const ::testing::TestParamInfo<FatalCase>& p) {
                           return std::string(p.param.Name);
                         });

// Once the board's log is open the message goes there instead, as one "!" line.
const FatalCase kAfterLog[] = {
    {"ChannelFileMissing", kLocalLogon,
     [](TestBoard& b, DoorLaunch&) { ::unlink((b.Dir() + "CHANNEL.CHA").c_str()); },
     "Error Opening <RA>CHANNEL.CHA please run TVXSETUP", true, "01"},
    {"FossilMissing",
     {"1"},
     [](TestBoard& b, DoorLaunch&) { ASSERT_TRUE(b.AddCaller(1, TestBoard::Caller("ALICE ONE"))); },
     "Error Initialising Fossil (/nonexistent: No such file or directory)",
     true,
     "01"},
};

class FatalAfterLog : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalAfterLog, WritesOneLineInTheBoardLogAndNoReport) {
  const FatalCase& c = GetParam();
  TestBoard board;
  DoorLaunch launch = BaseLaunch(board, c.Args);
  if (c.Setup) c.Setup(board, launch);
  if (HasFatalFailure()) return;
  DoorRun run = RunDoor(board, launch);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_FALSE(FileExists(launch.WorkDir + "/TVXERR.LOG")) << run.ErrorLog;
  std::string message = MessageOn(board, c.Message);
  std::vector<std::string> lines;
  ASSERT_TRUE(CrLfLines(run.BoardLog, lines)) << Escaped(run.BoardLog);
  int bangs = 0;
  for (const std::string& line : lines) {
    if (line.rfind("! ", 0) != 0) continue;
    ++bangs;
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(! \d\d:\d\d:\d\d (.*))")) &&
                line.substr(11) == message)
        << line;
  }
  EXPECT_EQ(bangs, 1) << run.BoardLog;
}

INSTANTIATE_TEST_SUITE_P(Startups, FatalAfterLog, ::testing::ValuesIn(kAfterLog),
                         [](const ::testing::TestParamInfo<FatalCase>& p) {
                           return std::string(p.param.Name);
                         });

struct RuntimeCase {
  const char* Name;
  std::function<void(TestBoard&)> Setup;
  bool BoardLogOpen;   // when the error comes
  std::string Detail;  // the path and the reason; "<RA>" stands for the RA directory
};

const RuntimeCase kRuntimeCases[] = {
    {"ConfigRaShort",
     [](TestBoard& b) { ASSERT_TRUE(WriteFileBytes(b.Dir() + "CONFIG.RA", Bytes(1000, 0))); },
     false, "<RA>CONFIG.RA: read past the end of the file"},
    {"ChannelFileShort",
     [](TestBoard& b) { ASSERT_TRUE(WriteFileBytes(b.Dir() + "CHANNEL.CHA", Bytes(46 * 98, 0))); },
     true, "<RA>CHANNEL.CHA: read past the end of the file"},
};

// The report's box: eleven lines, the error number on the fifth.
void ExpectRuntimeBox(const std::vector<std::string>& lines, const std::string& number) {
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0], kTop);
  EXPECT_EQ(lines[1], " Run Time Error in TOLVEX v1.0 8088 On line [01]");
  EXPECT_EQ(lines[2], "Compiled on Thursday July 18, 1991  at  2:17:05 p.m. ");
  EXPECT_EQ(lines[3].rfind(" On ", 0), 0u) << lines[3];
  EXPECT_TRUE(std::regex_match(
      lines[4], std::regex(R"(Error no \[)" + number + R"(\] at \[[0-9A-F]{4}:[0-9A-F]{4}\])")))
      << lines[4];
  EXPECT_EQ(lines[7], " Your help is appreciated");
  EXPECT_EQ(lines[8], " Please include what your setup is, and what was happening");
  EXPECT_EQ(lines[9], " At the time that the error occured");
  EXPECT_EQ(lines[10], kBottom);
}

// The board log's "!" lines, each without its tag and time.
std::vector<std::string> BangLines(const std::string& log) {
  std::vector<std::string> bangs;
  std::vector<std::string> lines;
  EXPECT_TRUE(CrLfLines(log, lines)) << Escaped(log);
  for (const std::string& line : lines) {
    if (line.rfind("! ", 0) != 0) continue;
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(! \d\d:\d\d:\d\d .*)"))) << line;
    bangs.push_back(line.substr(std::min<size_t>(line.size(), 11)));
  }
  return bangs;
}

void PrintTo(const RuntimeCase& c, std::ostream* os) {
  *os << c.Name;
}

class RuntimeError : public ::testing::TestWithParam<RuntimeCase> {};

// A file shorter than its record is read past its end: run-time error 100.
TEST_P(RuntimeError, ReadPastEndReportsErrorNumber100) {
  const RuntimeCase& c = GetParam();
  TestBoard board;
  c.Setup(board);
  if (HasFatalFailure()) return;
  DoorLaunch launch = BaseLaunch(board, kLocalLogon);
  // The report's pause for the sysop is five door seconds.
  launch.Env.emplace_back("TOLVEX_CLOCK_SPEED", "50");
  DoorRun run = RunDoor(board, launch);
  EXPECT_EQ(run.ExitCode, 100);

  std::vector<std::string> lines;
  ASSERT_TRUE(CrLfLines(run.ErrorLog, lines)) << Escaped(run.ErrorLog);
  ExpectRuntimeBox(lines, "100");
  const std::string detail = MessageOn(board, c.Detail);
  if (c.BoardLogOpen) {
    // The box alone here; the detail follows the log's own line.
    EXPECT_EQ(lines.size(), 11u) << Escaped(run.ErrorLog);
    EXPECT_EQ(BangLines(run.BoardLog),
              (std::vector<std::string>{"Run Time Error Occured. See TVXERR.LOG", detail}))
        << run.BoardLog;
  } else {
    EXPECT_FALSE(run.BoardLogExists);
    ASSERT_EQ(lines.size(), 12u) << Escaped(run.ErrorLog);
    EXPECT_EQ(lines[11], " " + detail);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RuntimeError, ::testing::ValuesIn(kRuntimeCases),
                         [](const ::testing::TestParamInfo<RuntimeCase>& p) {
                           return std::string(p.param.Name);
                         });

// A shared file that turns bad while the caller chats: the report names it, and
// the node is no longer in the chat for the others.
TEST(RuntimeErrorInSession, NamesTheFileAndTheSystemsReasonAndLeavesTheChat) {
  TestBoard board;
  // Fast enough that the logon watch comes soon and the report's pause is short.
  NodeOptions fast;
  fast.ClockSpeed = 20;
  auto started = StartCaller(board, 1, "ALICE ONE", fast);
  if (HasFailure()) return;
  Node& node = *started;
  ASSERT_EQ(board.ChatRecordBytes(1).size(), 12u);
  EXPECT_EQ(board.ChatRecordBytes(1)[0], 1);  // in the chat
  // A directory where the board's USERON.BBS was: the next look at the logons fails.
  const std::string userOn = board.UserOnPath();
  ASSERT_EQ(::rename(userOn.c_str(), (userOn + ".away").c_str()), 0);
  ASSERT_EQ(::mkdir(userOn.c_str(), 0755), 0);
  EXPECT_EQ(node.Door.WaitExit(), kDosAccessDenied);

  const std::string errorLog = ReadTextFile(board.NodeDir(1) + "/TVXERR.LOG");
  std::vector<std::string> lines;
  ASSERT_TRUE(CrLfLines(errorLog, lines)) << Escaped(errorLog);
  ExpectRuntimeBox(lines, "5");
  EXPECT_EQ(lines.size(), 11u) << Escaped(errorLog);
  EXPECT_EQ(BangLines(board.Log()),
            (std::vector<std::string>{"Run Time Error Occured. See TVXERR.LOG",
                                      userOn + ": Is a directory"}))
      << board.Log();
  EXPECT_EQ(board.ChatRecordBytes(1), Bytes(12, 0));
}

}  // namespace
}  // namespace tvx::e2e
