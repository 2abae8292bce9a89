/*
 * Feeds hand-built inputs to the start-up code and checks what comes back: command-line words,
 * environment texts, binary records, log lines and error reports. The record tests share one
 * pattern: bytes are placed at fixed offsets, often through PutText, and then read back through
 * Decode or the accessors, so they pin the on-disk layout. The log and report tests share the
 * fixed moment from July18 and compare exact bytes, line endings included. Only the last test
 * touches the file system and a second process. The tests keep no state between them and can run
 * in any order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/append_file.h"
#include "records/chat_config.h"
#include "records/dor_info.h"
#include "records/exit_info.h"
#include "records/ra_config.h"
#include "session/board_log.h"
#include "session/command_line.h"
#include "session/error_reports.h"
#include "session/session_settings.h"

namespace tvx {
namespace {

// Writes a string as a length byte followed by its characters, with no terminator. The buffer must
// have room for size + 1 bytes, and the text must stay within 255 characters, since the length is
// narrowed to one byte while the copy takes the whole string.
void PutText(uint8_t* at, const std::string& s) {
  at[0] = static_cast<uint8_t>(s.size());
  std::memcpy(at + 1, s.data(), s.size());
}

TEST(CommandLine, NodeNamesAndQuiet) {
  CommandLine c = ParseCommandLine({"5"});
  ASSERT_TRUE(c.Valid);
  EXPECT_EQ(c.NodeNumber, 5);
  // NodeText is padded to two digits, while NodeNumber stays a plain integer. The log and the
  // reports show the padded form.
  EXPECT_EQ(c.NodeText, "05");
  EXPECT_FALSE(c.CommandLineLogon);
  EXPECT_EQ(ParseCommandLine({"12"}).NodeText, "12");
  EXPECT_EQ(ParseCommandLine({"+5"}).NodeNumber, 5) << "a sign is part of the number";

  c = ParseCommandLine({"3", "John", "Smith", "quiet"});
  ASSERT_TRUE(c.Valid);
  EXPECT_TRUE(c.CommandLineLogon);
  EXPECT_EQ(c.CallerName, "John Smith");
  EXPECT_TRUE(c.QuietMark);
  // The two name words are joined with a space even when the second is absent, so a lone first
  // name keeps a trailing blank.
  EXPECT_EQ(ParseCommandLine({"3", "John"}).CallerName, "John ");
  EXPECT_FALSE(ParseCommandLine({"3", "John", "Smith", "loud"}).QuietMark);
  // The joined name would be 30 + 1 + 30 = 61 characters; it is cut to 40.
  EXPECT_EQ(ParseCommandLine({"3", std::string(30, 'a'), std::string(30, 'b')}).CallerName.size(),
            40u);
}

TEST(CommandLine, RefusesWhatIsNotANodeOfTheBoard) {
  EXPECT_EQ(ParseCommandLine({}).Error, "Error on Command line, you forgot the line no");
  // 0 and 100 lie just outside the two-digit node range. The other entries show that the whole
  // word must be a number: trailing letters, a lone sign or an inner space refuse it.
  for (const char* bad : {"0", "100", "abc", "-1", "5x", "", "+", "5 5"}) {
    CommandLine c = ParseCommandLine({bad});
    EXPECT_FALSE(c.Valid) << bad;
    EXPECT_FALSE(c.Error.empty()) << bad;
  }
}

// Options stand anywhere among the words and are taken out of them.
TEST(SessionSettings, TopicLevelFromTheEnvironment) {
  // Values past 65535 saturate instead of wrapping, so 65536 does not become 0. Text that is not a
  // plain number, even one with a leading blank, also gives the highest level rather than the
  // lowest.
  const std::pair<const char*, int> cases[] = {
      {"", 0},          {"0", 0},         {"10", 10},
      {"65535", 65535}, {"65536", 65535}, {"99999999999", 65535},
      {"-1", 65535},    {"ten", 65535},   {" 10", 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(TopicLevelOf(c.first), c.second) << c.first;
}

TEST(CommandLine, OptionsForTheDropDirectoryHelpAndVersion) {
  // Help and Version are expected independently of Valid: "--version" alone still reports the
  // missing node, and "--help" is noticed even after an unknown option has set the error. A caller
  // therefore has to look at these flags before giving up on an invalid line.
  struct Case {
    std::vector<std::string> Args;
    bool Valid;
    std::string DropDirectory, Error;
    bool Help, Version, Logon;
  } cases[] = {
      {{"--drop-dir", "/bbs/drop/node5", "5"}, true, "/bbs/drop/node5", "", false, false, false},
      {{"5", "--drop-dir=drop"}, true, "drop", "", false, false, false},
      {{"3", "--drop-dir", "d", "John", "Smith"}, true, "d", "", false, false, true},
      {{"--drop-dir"},
       false,
       "",
       "Error on Command line, --drop-dir needs a directory",
       false,
       false,
       false},
      {{"5", "--dropdir", "x"},
       false,
       "",
       "Error on Command line, unknown option --dropdir",
       false,
       false,
       false},
      {{"--bogus", "--help"},
       false,
       "",
       "Error on Command line, unknown option --bogus",
       true,
       false,
       false},
      {{"--version"},
       false,
       "",
       "Error on Command line, you forgot the line no",
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    CommandLine got = ParseCommandLine(c.Args);
    // Labels a failure with at most the first two words, enough to tell the cases apart.
    const std::string name = c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : "");
    EXPECT_EQ(got.Valid, c.Valid) << name;
    EXPECT_EQ(got.DropDirectory, c.DropDirectory) << name;
    EXPECT_EQ(got.Error, c.Error) << name;
    EXPECT_EQ(got.HelpWanted, c.Help) << name;
    EXPECT_EQ(got.VersionWanted, c.Version) << name;
    EXPECT_EQ(got.CommandLineLogon, c.Logon) << name;
  }
  // The option wins over the environment; a directory gets its separator.
  EXPECT_EQ(DropDirectoryOf(ParseCommandLine({"5"}), "C:\\DROP"), "C:/DROP/");
  EXPECT_EQ(DropDirectoryOf(ParseCommandLine({"--drop-dir", "/d/", "5"}), "C:\\DROP"), "/d/");
  EXPECT_EQ(DropDirectoryOf(ParseCommandLine({"5"}), ""), "");
  // One TOLVEX_CONSOLE for every node of a board: each its own screen.
  EXPECT_EQ(NodeConsoleOf(ParseCommandLine({"7"}), "/dev/tty%d"), "/dev/tty7");
  // Each %d is replaced, not just the first, and by the unpadded number: node 7 gives tty7, not
  // tty07.
  EXPECT_EQ(NodeConsoleOf(ParseCommandLine({"12"}), "/s/%d/n%d"), "/s/12/n12");
  EXPECT_EQ(NodeConsoleOf(ParseCommandLine({"7"}), "/dev/pts/3"), "/dev/pts/3");
  EXPECT_EQ(NodeConsoleOf(ParseCommandLine({"7"}), "none"), "none");
}

TEST(ChatConfig, FieldsAtTheirOffsets) {
  uint8_t r[ChatConfig::kSize] = {};
  // The length byte sits at offset 2 and the text starts at 3.
  PutText(r + 2, "C:\\CHAT\\");
  r[83] = 3;
  r[85] = 14;
  r[87] = 0x8C;
  r[89] = 0x1F;
  // Numbers are stored low byte first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
  r[91] = 10;
  r[95] = 0x10;
  r[96] = 0x27;  // 10000
  r[97] = 20;
  r[101] = 30;
  r[103] = 40;
  r[109] = 3;
  ChatConfig c = ChatConfig::Decode(r);
  EXPECT_EQ(c.ChatDirectory, "C:/CHAT/");
  EXPECT_EQ(c.NormalColour, 3);
  EXPECT_EQ(c.IncomingColour, 14);
  EXPECT_EQ(c.NoticeColour, 0x8C);
  EXPECT_EQ(c.WhoListColour, 0x1F);
  EXPECT_EQ(c.HelpColour, 10);
  EXPECT_EQ(c.PrivateMessageLevel, 10000);
  EXPECT_EQ(c.ChangeChannelLevel, 20);
  EXPECT_EQ(c.ShowLogonsLevel, 30);
  EXPECT_EQ(c.DisturbLevel, 40);
  EXPECT_EQ(c.ExchangeType, 3);
  // The field holds 80 characters, offsets 3 to 82, just before the colour at 83. A length of 255
  // is cut to those 80: the 8 of the path and 72 zero bytes, after which the separator is added.
  r[2] = 255;  // a wild length byte stays inside its field (the separator added)
  EXPECT_EQ(ChatConfig::Decode(r).ChatDirectory,
            std::string("C:/CHAT/") + std::string(72, '\0') + "/");
}

TEST(ConfigRecords, DirectoriesEndInASeparator) {
  const struct {
    const char* Stored;
    const char* Used;
  } cases[] = {
      {"", ""},
      {"/x/chat", "/x/chat/"},
      {"/x/chat/", "/x/chat/"},
      {"C:\\RA\\CHAT", "C:/RA/CHAT/"},
      {"C:\\RA\\TXT\\", "C:/RA/TXT/"},
      {"chat", "chat/"},
  };
  for (const auto& c : cases) {
    uint8_t chat[ChatConfig::kSize] = {};
    PutText(chat + 2, c.Stored);
    EXPECT_EQ(ChatConfig::Decode(chat).ChatDirectory, c.Used) << c.Stored;
    // The vector starts zero-filled, so only the path under test is set; it goes on the heap,
    // unlike the small chat record.
    std::vector<uint8_t> ra(RaConfigRecord::kSize);
    PutText(&ra[812], c.Stored);
    EXPECT_EQ(RaConfigRecord::Decode(ra.data()).TextFilesPath, c.Used) << c.Stored;
  }
}

TEST(RaConfig, FieldsAtTheirOffsets) {
  std::vector<uint8_t> r(RaConfigRecord::kSize);
  PutText(&r[812], "\\RA\\TXT\\");
  PutText(&r[1374], "Joe Sysop");
  PutText(&r[1410], "\\RA\\RA.LOG");
  r[1490] = 1;
  r[1547] = 1;
  RaConfigRecord c = RaConfigRecord::Decode(r.data());
  EXPECT_EQ(c.TextFilesPath, "/RA/TXT/");
  EXPECT_EQ(c.SysopName, "Joe Sysop");
  EXPECT_EQ(c.LogFileName, "/RA/RA.LOG");
  EXPECT_EQ(c.HideSysop, 1);
  EXPECT_EQ(c.LogStyle, 1);
}

TEST(ExitInfo, FieldsAtTheirOffsets) {
  ExitInfoRecord e;
  // The accessors read Bytes at the time of the call, so writes through this pointer show up
  // without a decoding step.
  uint8_t* b = e.Bytes.data();
  b[0] = 0x80;
  // Low byte first: 0x80 + 0x25 * 256 = 128 + 9472 = 9600.
  b[1] = 0x25;  // 9600
  // Four different bytes make any mix-up in the order visible: the lowest offset must end up as
  // the lowest byte of 0x04030201.
  b[2] = 0x01;
  b[3] = 0x02;
  b[4] = 0x03;
  b[5] = 0x04;
  PutText(b + 6, "Last One");
  PutText(b + 241, "ANN LEE");
  PutText(b + 277, "Springfield");
  PutText(b + 319, "555-1111");
  PutText(b + 332, "555-2222");
  PutText(b + 345, "12:34");
  PutText(b + 351, "01-02-91");
  b[360] = 8;
  b[365] = 5;
  b[369] = 6;
  b[371] = 7;
  b[373] = 100;
  b[375] = 9;
  b[377] = 10;
  b[379] = 11;
  b[381] = 12;
  b[383] = 13;
  b[392] = 2;
  b[435] = 45;
  PutText(b + 929, "Annie");
  PutText(b + 1046, "07-18-91");
  EXPECT_EQ(e.Baud(), 9600);
  EXPECT_EQ(e.TotalCalls(), 0x04030201);
  EXPECT_EQ(e.LastCaller(), "Last One");
  EXPECT_EQ(e.UserName(), "ANN LEE");
  EXPECT_EQ(e.Location(), "Springfield");
  EXPECT_EQ(e.DataPhone(), "555-1111");
  EXPECT_EQ(e.VoicePhone(), "555-2222");
  EXPECT_EQ(e.LastTime(), "12:34");
  EXPECT_EQ(e.LastDate(), "01-02-91");
  EXPECT_TRUE(e.AnsiMode());
  EXPECT_TRUE(e.AvatarMode());
  EXPECT_EQ(e.NetmailCredit(), 5);
  EXPECT_EQ(e.MsgsPosted(), 6);
  EXPECT_EQ(e.HighRead(), 7);
  EXPECT_EQ(e.Security(), 100);
  EXPECT_EQ(e.TimesCalled(), 9);
  EXPECT_EQ(e.Uploads(), 10);
  EXPECT_EQ(e.Downloads(), 11);
  EXPECT_EQ(e.UploadK(), 12);
  EXPECT_EQ(e.DownloadK(), 13);
  EXPECT_EQ(e.TimeLeft(), 45);
  EXPECT_EQ(e.Handle(), "Annie");
  EXPECT_EQ(e.FirstDate(), "07-18-91");
  // Unlike the chat directory, this text is not cut to a field width. The result covers offsets
  // 1047 to 1301, so Bytes has to reach that far.
  b[1046] = 255;  // the length byte alone bounds it
  EXPECT_EQ(e.FirstDate().size(), 255u);
}

// The port is the COM number less one, with all digits read: COM12 gives 11. LOCAL also gives 0,
// so the result alone cannot tell a local session from COM1.
TEST(DorInfo, PortFromTheFourthLine) {
  EXPECT_EQ(FossilPortFromDorInfo("COM2"), 1);
  EXPECT_EQ(FossilPortFromDorInfo("COM1"), 0);
  EXPECT_EQ(FossilPortFromDorInfo("COM12"), 11);
  EXPECT_EQ(FossilPortFromDorInfo("LOCAL"), 0);
  EXPECT_EQ(FossilPortFromDorInfo(""), 0);
}

// tm_year counts from 1900 and tm_mon from 0, so 91 and 6 mean July 1991. Nothing here normalises
// the structure, so tm_wday is set by hand; 4 is the Thursday that the reports print.
std::tm July18() {
  std::tm t{};
  t.tm_year = 91;
  t.tm_mon = 6;
  t.tm_mday = 18;
  t.tm_hour = 14;
  t.tm_min = 17;
  t.tm_sec = 5;
  t.tm_wday = 4;
  return t;
}

TEST(BoardLog, BothLayoutsAndSilence) {
  // Layout 0 starts with "> " whatever mark is passed and adds the date and the node; layout 1
  // uses the mark and leaves both out. Any change of style number must keep 2 silent.
  EXPECT_EQ(LogLine(0, '#', "05", July18(), "User logged off the chat server"),
            "> 18-Jul 14:17:05 TVX05 User logged off the chat server\r\n");
  EXPECT_EQ(LogLine(1, '#', "05", July18(), "User logged off the chat server"),
            "# 14:17:05 User logged off the chat server\r\n");
  EXPECT_EQ(LogLine(2, '#', "05", July18(), "x"), "");
  // A caller's name reaches the sysop's terminal through the log: nothing in it steers.
  EXPECT_EQ(LogLine(1, '#', "05", July18(),
                    "\x1b]0;X\a\x9b"
                    "2J\xC2\x9D logged on"),
            "# 14:17:05 ?]0;X?c2J\xC2? logged on\r\n");
}

TEST(ErrorReports, BoxedLayouts) {
  std::string fatal = FatalReport("1.0 8088", "07", July18(), "Cant find RA enviroment Variable");
  std::string box(70, '\xC4');
  EXPECT_EQ(fatal, "\xDA" + box +
                       "\xBF\r\n"
                       "    Error in TOLVEX v1.0 8088 On line [07]\r\n"
                       "  On Thursday July 18, 1991  2:17:05 p.m.\r\n"
                       "\r\n"
                       "  Cant find RA enviroment Variable\r\n"
                       "\r\n"
                       "\xC0" +
                       box + "\xD9\r\n");
  // The address packs two 16-bit halves: 0x15000120 is printed as 1500:0120.
  std::string rt = RuntimeReport("1.0 286", "07", July18(), 100, 0x15000120);
  // The title must start right after the first line break, directly below the top border. A
  // missing title fails too, since npos cannot equal that position.
  EXPECT_EQ(rt.find(" Run Time Error in TOLVEX v1.0 286 On line [07]\r\n"), rt.find("\r\n") + 2);
  EXPECT_NE(rt.find(std::string(kBuildStamp) + "\r\n On Thursday July 18, 1991  2:17:05 p.m.\r\n"
                                               "Error no [100] at [1500:0120]\r\n"),
            std::string::npos);
  EXPECT_NE(rt.find(" Your help is appreciated\r\n Please include what your setup is, and what was "
                    "happening\r\n At the time that the error occured\r\n\xC0"),
            std::string::npos);
  // The path and the reason, when known, follow the box on a line of their own.
  EXPECT_EQ(RuntimeDetailLine("/c/CHAT.REC: not a regular file"),
            " /c/CHAT.REC: not a regular file\r\n");
  // A path or a reason may come from outside: in the report it steers nothing.
  EXPECT_EQ(RuntimeDetailLine("/c/\x1b[2J\x9b"), " /c/?[2Jc\r\n");
  EXPECT_NE(FatalReport("1.0", "07", July18(), "\x1b]0;X\a").find("  ?]0;X?\r\n"),
            std::string::npos);
  // The closing line break lets the detail line, which brings none in front, start on a line of
  // its own.
  EXPECT_EQ(rt.substr(rt.size() - 2), "\r\n");
  EXPECT_NE(rt.find("\xC0", rt.find(" At the time that the error occured\r\n")), std::string::npos);
}

// The logs are opened so that a FIFO in their place never holds the door: with nobody
// reading it the open fails at once, with a reader the lines go to it.
TEST(BoardLog, FifoInPlaceOfALogNeverHangs) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char name[] = "/tmp/tvx-log-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string fifo = std::string(name) + "/RA.LOG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The opens run in a child, so one that blocks can be killed without stopping the test program.
  pid_t pid = fork();
  if (pid == 0) {
    AppendFile log;
    // The verdict travels as the exit code, 0 only when both opens fail. _exit skips the exit
    // handlers and buffered output inherited from the parent.
    _exit(!log.Open(fifo) && !AppendErrorLog(fifo, "report") ? 0 : 1);
  }
  // On Linux -1 does not decode as a normal exit, so a status that is never filled in fails the
  // check below.
  int status = -1;
  // Only against a hang: a loaded machine never takes this long.
  for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
  // After 600 waits of 50 ms, about 30 seconds, 0 means the child still runs. If the loop already
  // reaped it, this call returns -1 and status keeps the child's result.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Without O_NONBLOCK this open would wait for a writer, which only appears later in this same
  // thread. The reader has to exist before the log is opened.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    // The inner scope destroys the log before the FIFO is read.
    AppendFile log;
    ASSERT_TRUE(log.Open(fifo));
    log.Append("# 14:17:05 hello\r\n");
  }
  char got[64] = {};
  // 18 is the 16 visible characters plus the line break; the zero-filled buffer leaves the text
  // terminated for the comparison below.
  EXPECT_EQ(read(reader, got, sizeof got), 18);
  EXPECT_STREQ(got, "# 14:17:05 hello\r\n");
  close(reader);
  // The FIFO goes first because rmdir removes only an empty directory.
  unlink(fifo.c_str());
  rmdir(name);
}

}  // namespace
}  // namespace tvx
