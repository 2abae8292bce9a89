#include "session/door.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/file_watch.h"
#include "platform/shared_file.h"
#include "records/chat_config.h"
#include "records/node_message.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace tvx {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string Text(const std::string& s, size_t width) {
  std::string f(width + 1, '\0');
  f[0] = static_cast<char>(s.size());
  f.replace(1, s.size(), s);
  return f;
}

// A board in a temporary directory, a door on node 3 with fakes for the machine.
class DoorTest : public ::testing::Test {
 protected:
  DoorTest() {
    char tmpl[] = "/tmp/tvx-door-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string cfg(120, '\0');
    cfg.replace(2, 81, Text(dir + "/", 80));
    WriteFile(dir + "/TXCONFIG.CFG", cfg);
    std::string ra(3186, '\0');
    ra.replace(1374, 36, Text("Demo Sysop", 35));
    ra.replace(1410, 80, Text(dir + "/RA.LOG", 79));
    ra[1547] = 1;
    WriteFile(dir + "/CONFIG.RA", ra);
    WriteFile(dir + "/CHANNEL.CHA", std::string(99 * 46, '\0'));
    setenv("RA", dir.c_str(), 1);
    unsetenv("TOLVEX_COMMON");
    getcwd(oldCwd, sizeof oldCwd);
    chdir(dir.c_str());
  }
  ~DoorTest() override {
    chdir(oldCwd);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
  }
  int RunDoor(std::vector<std::string> args) {
    Door door(platform, "1.0 8088", std::move(args));
    running = &door;
    int code = door.Run();
    running = nullptr;
    for (int r = 1; r <= 25; ++r) screenText += door.LocalScreen().RowText(r) + "\n";
    return code;
  }
  std::string ChatRecord(int node) { return ReadFile(dir + "/CHAT.REC").substr(12 * node, 12); }

  std::string dir;
  char oldCwd[4096];
  FakeFossilDriver line;
  FakeConsole console;
  FakeClock clock;
  bool shareLoaded = true;
  SignalFlags signals;
  int turns = 0;
  std::function<void(int)> onTurn;
  DoorPlatform platform{line,
                        console,
                        clock,
                        [this] { return shareLoaded; },
                        [] { return true; },
                        [this] { return signals; },
                        [this](const std::vector<int>&, int ms) {
                          turnTick = clock.Now;
                          // Long waits: as long as asked, a millisecond a tick.
                          clock.Now += longWaits ? std::max(1, ms) : 1;
                          if (onTurn) onTurn(++turns);
                          return ~0u;
                        }};
  bool longWaits = false;
  int32_t turnTick = 0;  // the tick of the turn that ended in the current wait
  std::string screenText;
  Door* running = nullptr;  // the door of RunDoor, for looks during its turns
};

// EXITINFO.BBS of a caller on the modem at 2400 baud, COM2 in DORINFO1.DEF.
std::string ModemCaller(const std::string& dir, uint16_t timeLeft) {
  std::string exitInfo(1493, '\0');
  exitInfo[0] = '\x60';
  exitInfo[1] = '\x09';
  exitInfo.replace(241, 36, Text("ANN LEE", 35));
  exitInfo[360] = 8;
  exitInfo[373] = 50;
  exitInfo[435] = static_cast<char>(timeLeft & 0xFF);
  exitInfo[436] = static_cast<char>(timeLeft >> 8);
  WriteFile(dir + "/EXITINFO.BBS", exitInfo);
  WriteFile(dir + "/DORINFO1.DEF", "BBS\r\nA\r\nB\r\nCOM2\r\n");
  return exitInfo;
}

TEST_F(DoorTest, WithoutWorkingLocksNothingIsTouched) {
  shareLoaded = false;
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 1);
  EXPECT_NE(screenText.find("SHARE.EXE NOT LOADED"), std::string::npos);
  EXPECT_NE(screenText.find("Just type share and return"), std::string::npos);
  EXPECT_FALSE(FileExists(dir + "/CHAT.REC"));
  EXPECT_FALSE(FileExists(dir + "/RA.LOG"));
}

TEST_F(DoorTest, CommandLineLogonFromStartToSlashQ) {
  onTurn = [this](int turn) {
    if (turn == 1) {
      // Registered while running: in the chat on channel 1.
      EXPECT_EQ(ChatRecord(3), std::string("\x01\0\x01\0", 4) + std::string(8, '\0'));
      std::string user = ReadFile(dir + "/USERON.BBS");
      ASSERT_EQ(user.size(), 3u * 67);
      EXPECT_EQ(user.substr(2 * 67, 36), Text("John Smith", 35));
      EXPECT_EQ(user[2 * 67 + 36], 3);
      EXPECT_EQ(user.substr(2 * 67 + 39, 20), Text("The SysOps Terminal", 19));
      EXPECT_EQ(user[2 * 67 + 65], 1);  // QUIET
      for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
    }
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith", "Quiet"}), 0);
  EXPECT_EQ(ChatRecord(3), std::string(12, '\0'));
  EXPECT_EQ(ReadFile(dir + "/USERON.BBS").substr(2 * 67, 67), std::string(67, '\0'));
  EXPECT_FALSE(FileExists(dir + "/EXITINFO.BBS"));
  std::string log = ReadFile(dir + "/RA.LOG");
  EXPECT_NE(log.find("John Smith logged onto the chat server\r\n"), std::string::npos);
  EXPECT_NE(log.find("User logged off the chat server\r\n"), std::string::npos);
  EXPECT_EQ(line.TakeSent(), "");  // a local session never touches the line
}

TEST_F(DoorTest, CtrlBreakLeavesTheRecordsAsTheyWere) {
  onTurn = [this](int turn) {
    if (turn == 2) signals.Interrupted = true;
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 255);
  EXPECT_NE(screenText.find("Ctl Break"), std::string::npos);
  EXPECT_EQ(ChatRecord(3).substr(0, 4), std::string("\x01\0\x01\0", 4));
  EXPECT_EQ(ReadFile(dir + "/USERON.BBS").substr(2 * 67, 11), Text("John Smith", 10));
  EXPECT_FALSE(FileExists(dir + "/TVXERR.LOG"));
}

TEST_F(DoorTest, HangupOfALocalSessionEndsItWithoutACarrierToLose) {
  onTurn = [this](int turn) {
    if (turn == 2) signals.HungUp = true;
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
  EXPECT_EQ(ChatRecord(3), std::string(12, '\0'));
  std::string log = ReadFile(dir + "/RA.LOG");
  EXPECT_EQ(log.find("Lost Carrier"), std::string::npos);
  EXPECT_NE(log.find("User logged off the chat server"), std::string::npos);
}

TEST_F(DoorTest, TheRefusedNameIsGreetedAndSentAway) {
  EXPECT_EQ(RunDoor({"4", "barnaby", "quelch"}), 0);
  EXPECT_EQ(turns, 0);  // the main loop never ran
  EXPECT_EQ(ChatRecord(4), std::string(12, '\0'));
  EXPECT_NE(ReadFile(dir + "/RA.LOG").find("User logged off"), std::string::npos);
}

TEST_F(DoorTest, FatalErrorBeforeTheLogGoesToTvxErrLog) {
  unsetenv("RA");
  EXPECT_EQ(RunDoor({"3"}), 1);
  EXPECT_NE(screenText.find("! Cant find RA enviroment Variable"), std::string::npos);
  std::string report = ReadFile(dir + "/TVXERR.LOG");
  EXPECT_NE(report.find("\r\n  Cant find RA enviroment Variable\r\n"), std::string::npos);
}

TEST_F(DoorTest, FatalErrorAfterTheLogGoesToTheLogOnly) {
  unlink((dir + "/CHANNEL.CHA").c_str());
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 1);
  EXPECT_NE(ReadFile(dir + "/RA.LOG").find("! "), std::string::npos);
  EXPECT_NE(ReadFile(dir + "/RA.LOG").find("CHANNEL.CHA please run TVXSETUP"), std::string::npos);
  EXPECT_FALSE(FileExists(dir + "/TVXERR.LOG"));
}

TEST_F(DoorTest, ShortConfigRaIsARunTimeError) {
  WriteFile(dir + "/CONFIG.RA", std::string(100, '\0'));
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 100);
  EXPECT_NE(ReadFile(dir + "/TVXERR.LOG").find("Error no [100] at [1500:"), std::string::npos);
  EXPECT_EQ(clock.Waits, 1);  // the pause for the sysop to read the screen
}

TEST_F(DoorTest, LockOutEndsAModemSessionThroughTheTimeLimit) {
  std::string exitInfo = ModemCaller(dir, 10);
  onTurn = [&](int turn) {
    if (turn == 2) console.PressExtended(38);  // Alt-L
  };
  EXPECT_EQ(RunDoor({"3"}), 0);
  EXPECT_EQ(line.Port, 1);
  std::string sent = line.TakeSent();
  size_t lock = sent.find("You have been locked out of the system by the SysOp");
  EXPECT_NE(lock, std::string::npos);
  EXPECT_NE(sent.find("Please dont call back!", lock), std::string::npos);
  EXPECT_NE(sent.find("Thankyou for using TOLVEX"), std::string::npos);
  std::string log = ReadFile(dir + "/RA.LOG");
  size_t expired = log.find("+ ");
  ASSERT_NE(expired, std::string::npos);
  EXPECT_EQ(log.substr(expired + 11, 14), "Time Expired\r\n");
  EXPECT_EQ(ReadFile(dir + "/EXITINFO.BBS"), exitInfo);
}

// What TXCONFIG.CFG, CONFIG.RA and the drop files say is what the caller's commands go by.
TEST_F(DoorTest, TheBoardsLevelsAndTheCallersSecurityReachTheCommands) {
  ChatConfig config;
  config.ChatDirectory = dir + "/";
  config.ChangeChannelLevel = 51;
  config.ShowLogonsLevel = 50;
  const std::vector<uint8_t> bytes = config.Encode();
  WriteFile(dir + "/TXCONFIG.CFG", std::string(bytes.begin(), bytes.end()));
  ModemCaller(dir, 10);  // security 50, 2400 baud
  line.CarrierUp = true;
  std::string sent;
  onTurn = [&](int turn) {
    if (turn == 2) line.Type("/c,5\r/l\r/v\r");
    sent += line.TakeSent();
    // The last line of /v, or a cap that fails the looks below.
    if (sent.find(" Line noise filter Active") != std::string::npos || turn > 2000)
      line.CarrierUp = false;
  };
  EXPECT_EQ(RunDoor({"3"}), 0);
  EXPECT_NE(sent.find("Im sorry. You dont have enough access to change channel"),
            std::string::npos);
  EXPECT_EQ(sent.find("You are now on channel"), std::string::npos);
  EXPECT_NE(sent.find("Show logons now off."), std::string::npos);
  EXPECT_NE(sent.find("Version 1.0 8088"), std::string::npos);
  EXPECT_NE(sent.find(" Baud = 2400"), std::string::npos);
  EXPECT_NE(sent.find(" You are on channel 1"), std::string::npos);
}

TEST_F(DoorTest, TimeBeyond16BitsIsNoWarningAndShowsOnTheStatusLine) {
  for (uint16_t minutes : std::initializer_list<uint16_t>{32768, 40000, 65535}) {
    line.CarrierUp = true;
    std::string exitInfo = ModemCaller(dir, minutes);
    std::string row25;
    onTurn = [&](int turn) {
      if (turn == 40) {
        row25 = running->LocalScreen().RowText(25);
        line.CarrierUp = false;
      }
    };
    turns = 0;
    EXPECT_EQ(RunDoor({"3"}), 0) << minutes;
    EXPECT_EQ(row25.find("Security: 50 Time: 32767 mins"), 0u) << minutes << ": " << row25;
    EXPECT_EQ(line.TakeSent().find("Min Warning"), std::string::npos) << minutes;
    EXPECT_EQ(ReadFile(dir + "/EXITINFO.BBS"), exitInfo) << minutes;
  }
}

TEST_F(DoorTest, AChatDirectoryWithoutItsSeparatorIsUsedAsADirectory) {
  const std::string chatDir = dir + "/chat";
  ASSERT_EQ(mkdir(chatDir.c_str(), 0755), 0);
  std::string cfg = ReadFile(dir + "/TXCONFIG.CFG");
  cfg.replace(2, 81, Text(chatDir, 80));
  WriteFile(dir + "/TXCONFIG.CFG", cfg);
  std::string inChat;
  onTurn = [&](int turn) {
    if (turn == 1) {
      inChat = ReadFile(chatDir + "/CHAT.REC").substr(12 * 3, 4);
      for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
    }
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
  EXPECT_EQ(inChat, std::string("\x01\0\x01\0", 4));
  EXPECT_EQ(ReadFile(chatDir + "/CHAT.REC").substr(12 * 3, 12), std::string(12, '\0'));
  EXPECT_FALSE(FileExists(dir + "/chatCHAT.REC"));
}

TEST_F(DoorTest, ALineWithoutADriverNamesTheDeviceAndTheReason) {
  ModemCaller(dir, 60);
  line.Answers = false;
  EXPECT_EQ(RunDoor({"3"}), 1);
  const std::string message = "Error Initialising Fossil (/dev/ttyS1: No such file or directory)";
  EXPECT_NE(screenText.find("! " + message), std::string::npos) << screenText;
  std::string log = ReadFile(dir + "/RA.LOG");
  EXPECT_NE(log.find(message + "\r\n"), std::string::npos) << log;
}

// Endings on an error take the node out of the chat, also when a shared file is
// what failed: then each is tried once and the exit goes on.
struct ErrorEnding {
  const char* Name;
  const char* Broken;   // becomes a directory once the session runs ("": none)
  const char* Missing;  // before the start ("": none)
  int Code;
  bool ChatCleared, BoardLineCleared;  // false: the broken file, or never written
};

void PrintTo(const ErrorEnding& c, std::ostream* os) {
  *os << c.Name;
}

class DoorErrorEnding : public DoorTest, public ::testing::WithParamInterface<ErrorEnding> {};

TEST_P(DoorErrorEnding, LeavesNoGhostInTheChat) {
  const ErrorEnding& c = GetParam();
  const std::string broken = dir + "/" + c.Broken;
  if (*c.Missing) unlink((dir + "/" + c.Missing).c_str());
  std::string inChat, onBoard;
  onTurn = [&](int turn) {
    if (turn != 1 || !*c.Broken) return;
    inChat = ChatRecord(3).substr(0, 4);
    onBoard = ReadFile(dir + "/USERON.BBS").substr(2 * 67, 11);
    if (FileExists(broken)) {
      ASSERT_EQ(rename(broken.c_str(), (broken + ".away").c_str()), 0);
    }
    ASSERT_EQ(mkdir(broken.c_str(), 0755), 0);
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), c.Code);
  if (*c.Broken) {
    EXPECT_EQ(inChat, std::string("\x01\0\x01\0", 4));
    EXPECT_EQ(onBoard, Text("John Smith", 10));
  }
  if (c.ChatCleared) {
    EXPECT_EQ(ChatRecord(3), std::string(12, '\0'));
  }
  if (c.BoardLineCleared) {
    EXPECT_EQ(ReadFile(dir + "/USERON.BBS").substr(2 * 67, 67), std::string(67, '\0'));
  }
  // One report (none for a fatal error), however the taking back went.
  const std::string report = ReadFile(dir + "/TVXERR.LOG");
  size_t reports = 0;
  for (size_t at = report.find("Run Time Error in"); at != std::string::npos;
       at = report.find("Run Time Error in", at + 1))
    ++reports;
  EXPECT_EQ(reports, c.Code == 1 ? 0u : 1u) << report;
}

// (A directory in place of the own mailbox is no error: it is removed and the session
// goes on, as the exchange's tests show.)
const ErrorEnding kErrorEndings[] = {
    {"UserOnBbs", "USERON.BBS", "", kDosAccessDenied, true, false},
    {"ChatRec", "CHAT.REC", "", kDosAccessDenied, false, true},
    // CHANNEL.CHA comes after CHAT.REC and before USERON.BBS.
    {"FatalAfterRegistering", "", "CHANNEL.CHA", 1, true, false},
};

INSTANTIATE_TEST_SUITE_P(Endings, DoorErrorEnding, ::testing::ValuesIn(kErrorEndings),
                         [](const ::testing::TestParamInfo<ErrorEnding>& p) {
                           return std::string(p.param.Name);
                         });

// A hang-up signal means the caller is gone only when the caller's line is the sysop's
// terminal too; else the sysop's terminal went away and the caller chats on until the
// line itself drops.
TEST_F(DoorTest, HangupSignalEndsAModemSessionOnlyWhenLineAndConsoleAreOne) {
  const struct {
    const char* Name;
    bool CallerOnConsole;
    bool EndsAtTheSignal;  // else when the line drops
    bool TerminalDropped;
  } cases[] = {{"separate console", false, false, true},
               {"caller on the console", true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string exitInfo(1493, '\0');
    exitInfo[0] = '\x60';  // 2400 baud
    exitInfo[1] = '\x09';
    exitInfo.replace(241, 36, Text("ANN LEE", 35));
    exitInfo[435] = 10;
    WriteFile(dir + "/EXITINFO.BBS", exitInfo);
    WriteFile(dir + "/DORINFO1.DEF", "BBS\r\nA\r\nB\r\nCOM2\r\n");
    unlink((dir + "/RA.LOG").c_str());
    turns = 0;
    line.CarrierUp = true;
    console.TerminalDropped = false;
    platform.CallerOnConsole = c.CallerOnConsole;
    signals = SignalFlags();
    onTurn = [this](int turn) {
      if (turn == 2) signals.HungUp = true;
      if (turn == 5) line.CarrierUp = false;
    };
    EXPECT_EQ(RunDoor({"3"}), 0);
    EXPECT_EQ(turns < 5, c.EndsAtTheSignal) << turns;
    EXPECT_EQ(console.TerminalDropped, c.TerminalDropped);
    std::string log = ReadFile(dir + "/RA.LOG");
    EXPECT_NE(log.find("Lost Carrier"), std::string::npos) << log;
    EXPECT_EQ(log.find("Lost Carrier"), log.rfind("Lost Carrier")) << log;
    EXPECT_EQ(ChatRecord(3), std::string(12, '\0'));
  }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// A board that writes DOOR32.SYS (here in lower case) and keeps no USERON.BBS: the
// session takes its caller from the file, writes the caller's own line and clears
// it again, and writes no EXITINFO.BBS back.
TEST_F(DoorTest, Door32SysSessionFromStartToLostCarrier) {
  struct Case {
    const char* Name;
    std::string File;
    bool Avatar, Ansi;
    std::string Caller, Row25;
  } cases[] = {
      {"telnet, ANSI, alias", "2\n5\n38400\nBoard\n7\nAnn Lee\nannie\n50\n45\n1\n3\n", false, true,
       "annie", "Security: 50 Time: 45 mins"},
      {"serial, AVATAR, no alias",
       "1\r\n4\r\n2400\r\nB\r\n1\r\nBob Roe  \r\n\r\n20\r\n30\r\n2\r\n3\r\n", true, false,
       "Bob Roe", "Security: 20 Time: 30 mins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    unlink((dir + "/USERON.BBS").c_str());
    unlink((dir + "/RA.LOG").c_str());
    WriteFile(dir + "/door32.sys", c.File);
    line.CarrierUp = true;
    turns = 0;
    std::string userOn, row25;
    bool avatar = false, ansi = false;
    onTurn = [&](int turn) {
      if (turn == 3) {
        userOn = ReadFile(dir + "/USERON.BBS").substr(2 * 67, 67);
        row25 = running->LocalScreen().RowText(25);
        // The status line shows the terminal the drop file gave.
        avatar = row25.find("[AVT]") != std::string::npos;
        ansi = row25.find("[ANSI]") != std::string::npos;
        line.CarrierUp = false;
      }
    };
    EXPECT_EQ(RunDoor({"3"}), 0);
    EXPECT_EQ(userOn.substr(0, 36), Text(c.Caller, 35));
    EXPECT_EQ(userOn[36], 3);
    EXPECT_EQ(avatar, c.Avatar);
    EXPECT_EQ(ansi, c.Ansi);
    EXPECT_NE(row25.find(c.Row25), std::string::npos) << row25;
    EXPECT_EQ(ReadFile(dir + "/USERON.BBS").substr(2 * 67, 67), std::string(67, '\0'));
    EXPECT_EQ(ChatRecord(3), std::string(12, '\0'));
    EXPECT_FALSE(FileExists(dir + "/EXITINFO.BBS"));
    EXPECT_NE(ReadFile(dir + "/RA.LOG").find("Lost Carrier"), std::string::npos);
  }
  // A file cut short, or one without a name, is refused before anything is touched.
  for (const auto& [file, message] :
       {std::pair<std::string, std::string>{"2\n5\n", "DOOR32.SYS has 2 of its 11 lines"},
        {"2\n5\n0\nB\n1\n  \n\n10\n60\n", "DOOR32.SYS gives no caller name"}}) {
    unlink((dir + "/USERON.BBS").c_str());
    unlink((dir + "/CHAT.REC").c_str());
    WriteFile(dir + "/door32.sys", file);
    EXPECT_EQ(RunDoor({"3"}), 1) << message;
    EXPECT_NE(ReadFile(dir + "/TVXERR.LOG").find(message), std::string::npos) << message;
    EXPECT_FALSE(FileExists(dir + "/CHAT.REC")) << message;
  }
  // One that cannot be read at all is named, not taken for a missing EXITINFO.BBS.
  unlink((dir + "/door32.sys").c_str());
  ASSERT_EQ(mkfifo((dir + "/door32.sys").c_str(), 0600), 0);
  EXPECT_EQ(RunDoor({"3"}), 1);
  EXPECT_NE(ReadFile(dir + "/TVXERR.LOG").find("Error reading DOOR32.SYS"), std::string::npos);
}

void SendToNode3(const std::string& dir, const std::string& text) {
  NodeMessage message;
  message.FromNode = 5;
  message.FromName = "ANN LEE";
  message.Text = text;
  auto record = message.Encode();
  std::ofstream(dir + "/NODE03.MSG", std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(record.data()), record.size());
}

bool OnScreen(Door& door, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (door.LocalScreen().RowText(r).find(text) != std::string::npos) return true;
  return false;
}

// Word of the change comes at once, yet the line being typed is not broken into: the
// message waits in the mailbox until the caller is done, then comes on that turn.
TEST_F(DoorTest, AMessageComingWhileTheCallerTypesIsHeldUntilTheLineIsDone) {
  FileWatch watch;
  platform.Watch = &watch;
  bool shownWhileTyping = false, keptInMailbox = false, shownAtOnce = false, shownNext = false;
  onTurn = [&](int turn) {
    if (turn == 1)
      for (char c : std::string("hel")) console.Press(static_cast<unsigned char>(c));
    if (turn == 3) SendToNode3(dir, "word from five");
    if (turn > 3 && turn < 40 && OnScreen(*running, "word from five")) shownWhileTyping = true;
    if (turn == 39) {
      keptInMailbox = FileExists(dir + "/NODE03.MSG");
      console.Press('\r');
    }
    if (turn == 40) shownAtOnce = OnScreen(*running, "(5:ANN LEE) word from five");
    // Not typing: on the turn after it came, not on the next poll.
    if (turn == 45) SendToNode3(dir, "second word");
    if (turn == 46) shownNext = OnScreen(*running, "(5:ANN LEE) second word");
    if (turn == 60)
      for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
  EXPECT_FALSE(shownWhileTyping);
  EXPECT_TRUE(keptInMailbox);
  EXPECT_TRUE(shownAtOnce);
  EXPECT_TRUE(shownNext);
}

// A caller who sends lines without pause does not hold incoming lines back for the
// whole flood: they come between two of the caller's lines, and the caller's lines
// keep their order.
TEST_F(DoorTest, IncomingLinesComeBetweenTheLinesOfAFlood) {
  ModemCaller(dir, 60);
  std::string flood;
  for (int i = 0; i < 50; ++i) flood += "flood " + std::to_string(100 + i) + "\r";
  onTurn = [&](int turn) {
    if (turn == 2) {
      SendToNode3(dir, "word from five");
      line.Type(flood);
    }
    if (turn == 400) line.Type("/q\r");
  };
  EXPECT_EQ(RunDoor({"3"}), 0);
  const std::string sent = line.TakeSent();
  size_t at = 0;
  for (int i = 0; i < 50; ++i) {
    at = sent.find("flood " + std::to_string(100 + i) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  const size_t word = sent.find("(5:ANN LEE) word from five\r\n");
  ASSERT_NE(word, std::string::npos);
  EXPECT_LT(word, sent.find("flood 149\r\n")) << "shown only after the flood";
}

// A busy mailbox's gathering wait is for senders to finish, not for the caller's keys: while
// lines of a flood wait to be read, no wait sleeps, and every line on both sides still comes
// once and in order.
TEST_F(DoorTest, ABusyMailboxGathersWithoutSleepingOnTheCallersKeys) {
  ModemCaller(dir, 60);
  FileWatch watch;
  platform.Watch = &watch;
  std::string flood;
  for (int i = 0; i < 30; ++i) flood += "flood " + std::to_string(100 + i) + "\r";
  int sleptOnKeys = 0, word = 0;
  std::vector<int> asked;
  platform.WaitInput = [&](const std::vector<int>&, int ms) {
    if (!line.Input.empty() && ms > 0) ++sleptOnKeys;
    clock.Now += 1;
    const int turn = ++turns;
    if (turn == 2) line.Type(flood);
    // Two lines a turn: every drain on word finds the mailbox busy.
    if (turn >= 2 && word < 60)
      for (int k = 0; k < 2; ++k) SendToNode3(dir, "busy word " + std::to_string(100 + word++));
    if (turn == 400) line.Type("/q\r");
    return ~0u;
  };
  EXPECT_EQ(RunDoor({"3"}), 0);
  platform.Watch = nullptr;
  EXPECT_EQ(sleptOnKeys, 0);
  const std::string sent = line.TakeSent();
  size_t at = 0;
  for (int i = 0; i < 30; ++i) {
    at = sent.find("flood " + std::to_string(100 + i) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  at = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string shown = "(5:ANN LEE) busy word " + std::to_string(100 + i) + "\r\n";
    at = sent.find(shown, at);
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_EQ(sent.find(shown, at + 1), std::string::npos) << "shown twice: " << i;
  }
}

// Waits as long as the door asks for, a millisecond a tick: each deadline is still met
// on the tick it names, and the node takes far fewer turns than ticks; with word of
// changes (its polls stretched to a safety net) as without.
TEST_F(DoorTest, DeadlinesComeDuringLongWaitsOnTheirTicks) {
  clock.TickMillis = 1;
  longWaits = true;
  struct Case {
    uint16_t minutesLeft;
    const char* warning;
    int32_t warnedBefore;  // ticks before the deadline that ends the session
    bool byTimeLimit;      // else by inactivity, one tick after its deadline
    bool watched;
  };
  const Case cases[] = {
      {3, "** 1 Min Warning **", 2159, true, false},
      {60, "You are about to be exited for inactivity", 1080, false, false},
      {3, "** 1 Min Warning **", 2159, true, true},
      {60, "You are about to be exited for inactivity", 1080, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.warning) + (c.watched ? ", watched" : ""));
    FileWatch watch;
    platform.Watch = c.watched ? &watch : nullptr;
    line.CarrierUp = true;
    ModemCaller(dir, c.minutesLeft);
    int32_t end = 0, warnedAt = 0, endedAt = 0, statusDrawnAt = 0;
    std::string statusShown;
    onTurn = [&](int turn) {
      // The limits are set as the session starts, on the tick of the first wait: the time
      // left from then, or the inactivity limit one tick after its deadline.
      if (turn == 1)
        end = turnTick + (c.byTimeLimit ? c.minutesLeft * kTicksPerMinute : kInactivityTicks + 1);
      if (warnedAt == 0 && line.TakeSent().find(c.warning) != std::string::npos)
        warnedAt = turnTick;
      // The status line is drawn again on the tick after its refresh falls due: the minutes
      // left on it change then, the first refresh being a minute's fraction after a whole.
      const std::string row25 = running->LocalScreen().RowText(25);
      if (turn == 1) statusShown = row25;
      if (statusDrawnAt == 0 && row25 != statusShown) statusDrawnAt = turnTick;
      if (running->SessionRunning()) endedAt = clock.Now;  // the next turn's tick
    };
    turns = 0;
    EXPECT_EQ(RunDoor({"3"}), 0);
    ASSERT_NE(end, 0);
    EXPECT_EQ(warnedAt, end - c.warnedBefore);
    EXPECT_EQ(endedAt, end);
    if (c.byTimeLimit) {
      EXPECT_EQ(statusDrawnAt, end - c.minutesLeft * kTicksPerMinute + kStatusRefreshTicks + 1);
    }
    EXPECT_LT(turns, (end - 1000) / 4);  // asleep between its deadlines, not a tick a turn
  }
  platform.Watch = nullptr;
}

// Without any word from the system (no watch, or a board on a network file system that
// the watch refuses) the poll still delivers, on the tick it is due, however long the
// waits: the rhythm of a board without word of changes.
TEST_F(DoorTest, WithoutWordOfChangesThePollDelivers) {
  clock.TickMillis = 1;
  longWaits = true;
  FileWatch network([](const std::string&) { return false; });
  for (FileWatch* watch : {static_cast<FileWatch*>(nullptr), &network}) {
    SCOPED_TRACE(watch == nullptr ? "no watch" : "a network file system");
    platform.Watch = watch;
    int32_t sentAt = 0, shownAt = 0, noticeAt = 0, noticeShownAt = 0;
    onTurn = [&](int turn) {
      if (turn == 5) {
        SendToNode3(dir, "polled word");
        sentAt = turnTick;
      }
      if (turn > 5 && shownAt == 0 && OnScreen(*running, "(5:ANN LEE) polled word"))
        shownAt = turnTick;
      if (shownAt != 0 && noticeAt == 0) {
        WriteFile(dir + "/NODE03.RA", "polled notice\r\n");
        noticeAt = turnTick;
      }
      if (noticeAt != 0 && noticeShownAt == 0 && OnScreen(*running, "polled notice")) {
        noticeShownAt = turnTick;
        for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
      }
    };
    turns = 0;
    EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
    ASSERT_NE(shownAt, 0);
    EXPECT_GT(shownAt, sentAt);
    EXPECT_LE(shownAt - sentAt, kMailboxPollTicks);
    ASSERT_NE(noticeShownAt, 0);
    EXPECT_LE(noticeShownAt - noticeAt, kBoardNoticeTicks);
    EXPECT_FALSE(FileExists(dir + "/NODE03.MSG")) << "removed after its drain, as ever";
  }
  platform.Watch = nullptr;
}

// Where word of changes comes, the mailbox stays in place between lines. One that goes
// all the same (a peer's tool or an older door removes it, a sender begins a new one)
// is put back and followed: what comes after is shown at once, not at the safety poll.
TEST_F(DoorTest, AWatchedMailboxStaysAndIsFollowedWhenItGoes) {
  FileWatch watch;
  platform.Watch = &watch;
  std::vector<std::string> failures;
  int32_t sentAt = 0;
  auto expectShownSoon = [&](int turn, int sent, const char* text) {
    if (turn == sent) sentAt = clock.Now;
    if (turn == sent + 2 && !OnScreen(*running, std::string("(5:ANN LEE) ") + text))
      failures.push_back(std::string(text) + " not shown on the turn after it came");
  };
  bool keptEmpty = false, putBack = false;
  onTurn = [&](int turn) {
    if (turn == 5) SendToNode3(dir, "first");
    expectShownSoon(turn, 5, "first");
    if (turn == 8)
      keptEmpty = FileExists(dir + "/NODE03.MSG") && ReadFile(dir + "/NODE03.MSG").empty();
    if (turn == 10) {
      ASSERT_EQ(unlink((dir + "/NODE03.MSG").c_str()), 0);
    }
    if (turn == 12) putBack = FileExists(dir + "/NODE03.MSG");
    if (turn == 14) {
      ASSERT_EQ(unlink((dir + "/NODE03.MSG").c_str()), 0);
    }
    if (turn == 15) SendToNode3(dir, "into a new file");  // before the door looks
    expectShownSoon(turn, 15, "into a new file");
    if (turn == 20) SendToNode3(dir, "and on");
    expectShownSoon(turn, 20, "and on");
    if (turn == 30)
      for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
  EXPECT_TRUE(keptEmpty);
  EXPECT_TRUE(putBack);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_FALSE(FileExists(dir + "/NODE03.MSG")) << "the end of the session removes it";
  platform.Watch = nullptr;
}

// A caller logging on elsewhere is told of on the turn USERON.BBS changes, where the
// file is watched, not at the next look.
TEST_F(DoorTest, ALogonIsToldOnWordOfTheChange) {
  FileWatch watch;
  platform.Watch = &watch;
  bool toldAtOnce = false;
  onTurn = [&](int turn) {
    if (turn == 5) {
      std::string users = ReadFile(dir + "/USERON.BBS");
      users.resize(6 * 67, '\0');
      std::string record(67, '\0');
      record.replace(0, 36, Text("EVE NEWCOMER", 35));
      record[36] = 6;
      users.replace(5 * 67, 67, record);
      WriteFile(dir + "/USERON.BBS", users);
    }
    if (turn == 7) toldAtOnce = OnScreen(*running, "EVE NEWCOMER has just logged onto line [6]");
    if (turn == 20)
      for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
  EXPECT_TRUE(toldAtOnce);
  platform.Watch = nullptr;
}

// A BBS that keeps its files in lower case, and a notice file standing empty between
// notices: the door watches the files as they lie, so what is written there is shown on
// word of it, not at the safety poll.
TEST_F(DoorTest, TheBoardsLowerCaseFilesAreWatchedAsTheyLie) {
  FileWatch watch;
  platform.Watch = &watch;
  WriteFile(dir + "/node03.ra", "");
  WriteFile(dir + "/useron.bbs", "");
  bool noticeShown = false, logonTold = false;
  onTurn = [&](int turn) {
    if (turn == 5) {
      WriteFile(dir + "/node03.ra", "kept notice\r\n");  // in place, as the BBS writes
    }
    if (turn == 7) noticeShown = OnScreen(*running, "kept notice");
    if (turn == 9) {
      std::string users = ReadFile(dir + "/useron.bbs");
      users.resize(6 * 67, '\0');
      std::string record(67, '\0');
      record.replace(0, 36, Text("EVE NEWCOMER", 35));
      record[36] = 6;
      users.replace(5 * 67, 67, record);
      WriteFile(dir + "/useron.bbs", users);
    }
    if (turn == 11) logonTold = OnScreen(*running, "EVE NEWCOMER has just logged onto line [6]");
    if (turn == 20)
      for (char c : std::string("/q\r")) console.Press(static_cast<unsigned char>(c));
  };
  EXPECT_EQ(RunDoor({"3", "John", "Smith"}), 0);
  EXPECT_TRUE(noticeShown);
  EXPECT_TRUE(logonTold);
  EXPECT_FALSE(FileExists(dir + "/NODE03.RA"));
  EXPECT_FALSE(FileExists(dir + "/USERON.BBS"));
  platform.Watch = nullptr;
}

}  // namespace
}  // namespace tvx
