/*
 * Runs NodeTables against files laid in the fixture's directories and checks both the tables in
 * memory and the raw bytes left on disk. The two files index differently: node n has its CHAT.REC
 * record at byte 12 * n, while its USERON.BBS line sits at byte 67 * (n - 1). Tests set up self_
 * before building the tables, then register or reload and read the files back, so that damage to a
 * neighbour's record shows up.
 */
#include "exchange/node_tables.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "exchange_fixture.h"
#include "platform/shared_file.h"
#include "tests/support/kernel_waits.h"

namespace tvx {
namespace {

class NodeTablesTest : public BoardFixture {
 protected:
  // The position is the node number, because record 0 exists too. A position past the end of the
  // file makes substr throw; a cut record comes back short and fails the comparison.
  std::string ChatRecBytes(int position) {
    return ReadFile(ChatDir("CHAT.REC")).substr(static_cast<size_t>(position) * 12, 12);
  }
  std::string UserOnBytes(int position) {
    return ReadFile(Ra("USERON.BBS")).substr(static_cast<size_t>(position) * 67, 67);
  }
  void WriteChannels(int count) { WriteFile(Ra("CHANNEL.CHA"), std::string(46u * count, 'c')); }
};

// Node 3 registering with no CHAT.REC must lay 48 bytes: blank records 0 to 2 in bytes 0 to 35,
// then its own at 36.
TEST_F(NodeTablesTest, FirstNodeCreatesChatRecWithBlanksBelowItsOwnRecord) {
  self_.NodeNumber = 3;
  NodeTables tables(self_, io_);
  tables.RegisterInChat();

  EXPECT_EQ(ScreenRow(1), " \xFE Opening CHAT file");
  std::string file = ReadFile(ChatDir("CHAT.REC"));
  ASSERT_EQ(file.size(), 4u * 12);
  EXPECT_EQ(file.substr(0, 36), std::string(36, '\0'));
  // The explicit length keeps the string from ending at the first NUL. State and channel are
  // two-byte little-endian words, so 1 and 1 read 01 00 01 00.
  EXPECT_EQ(file.substr(36), std::string("\x01\0\x01\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(tables.Chat(3).ChatState, kInChat);
  EXPECT_EQ(tables.OwnChat().Channel, 1);
  EXPECT_EQ(line_.TakeSent(), "");  // progress lines are for the sysop only
}

// Node 2 replaces the Chat(2, 2) found in its place with state 1, channel 1. The five-record file
// must not be cut, and the other nodes' records must reach memory.
TEST_F(NodeTablesTest, RegisterInChatOverwritesOwnPositionOnly) {
  WriteChatRec({{}, Chat(1, 4), Chat(2, 2), Chat(1, 1), Chat(1, 9)});
  self_.NodeNumber = 2;
  NodeTables tables(self_, io_);
  tables.RegisterInChat();
  EXPECT_EQ(ReadFile(ChatDir("CHAT.REC")).size(), 5u * 12);
  EXPECT_EQ(ChatRecBytes(2), Bytes(Chat(1, 1)));
  EXPECT_EQ(tables.Chat(1).Channel, 4);
  EXPECT_EQ(tables.Chat(4).Channel, 9);
}

// The file is 16 bytes: record 0 and four bytes of a broken record 1. Node 2's record belongs at
// byte 24 whatever the old length was, so the stray bytes 12 to 15 are blanked with the rest of
// record 1 and the file ends at 36.
TEST_F(NodeTablesTest, RegisterInChatRealignsATornTail) {
  WriteFile(ChatDir("CHAT.REC"), std::string(12, '\0') + "torn");
  self_.NodeNumber = 2;
  NodeTables(self_, io_).RegisterInChat();
  std::string file = ReadFile(ChatDir("CHAT.REC"));
  ASSERT_EQ(file.size(), 3u * 12);
  EXPECT_EQ(file.substr(12, 12), std::string(12, '\0'));
  EXPECT_EQ(ChatRecBytes(2), Bytes(Chat(1, 1)));
}

TEST_F(NodeTablesTest, UnknownExchangeTypeIsFatal) {
  self_.ExchangeType = 7;
  NodeTables tables(self_, io_);
  ProgramExit exit = ExitOf([&] { tables.RegisterInChat(); });
  EXPECT_EQ(exit.Kind, ExitKind::Fatal);
  EXPECT_EQ(exit.Code, 1);
  EXPECT_EQ(exit.Message, "DDE Type not supported");
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"FATAL ERROR", "DDE Type not supported"}));
}

// With CommandLineLogon set the node composes the whole 67-byte line itself. The 40-character name
// is cut to the 35 its field holds, and node 4's line at byte 201 gets three blank lines in front
// of it.
TEST_F(NodeTablesTest, CommandLineLogonWritesWholeRecordIntoNewUserOn) {
  self_.NodeNumber = 4;
  self_.CommandLineLogon = true;
  self_.QuietMark = true;
  self_.CallerName = std::string(36, 'S') + "YSOP";
  WriteChatRec({{}, {}, {}, {}, Chat(1, 1)});
  NodeTables tables(self_, io_);
  tables.RegisterOnBoard();

  EXPECT_EQ(ScreenRow(1), " \xFE Opening USERON file");
  std::string file = ReadFile(Ra("USERON.BBS"));
  ASSERT_EQ(file.size(), 4u * 67);
  EXPECT_EQ(file.substr(0, 3 * 67), std::string(3 * 67, '\0'));
  UserOnRecord own = UserOnRecord::Decode(reinterpret_cast<const uint8_t*>(file.data()) + 3 * 67);
  EXPECT_EQ(own.Name, std::string(35, 'S'));
  EXPECT_EQ(own.Line, 4);
  EXPECT_EQ(own.Baud, 0);
  EXPECT_EQ(own.City, "The SysOps Terminal");
  EXPECT_EQ(own.DoNotDisturb, 1);
  EXPECT_EQ(own.Status, 0);
  EXPECT_EQ(tables.BoardCount(), 4);
  EXPECT_EQ(tables.Board(4).City, "The SysOps Terminal");

  self_.QuietMark = false;
  NodeTables(self_, io_).RegisterOnBoard();
  EXPECT_EQ(UserOnBytes(3)[65], '\0');
}

// The BBS may rewrite USERON.BBS with fewer lines, or remove it, while nodes chat: a
// node that wrote its own line puts it back at its next reload; a line the BBS gave
// somebody else meanwhile stays theirs.
TEST_F(NodeTablesTest, AnOwnLineTheBoardFileLostIsPutBackAtTheNextReload) {
  struct Case {
    const char* Name;
    std::vector<UserOnRecord> Since;  // none: the file removed
    const char* OnLine3;
  } cases[] = {
      {"one line left", {User("ANN LEE", 1)}, "CAL"},
      {"the file removed", {}, "CAL"},
      {"a blank line in its place", {User("ANN LEE", 1), User("B", 2), UserOnRecord()}, "CAL"},
      {"another caller on it", {User("ANN LEE", 1), User("B", 2), User("DEE", 3)}, "DEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    self_.NodeNumber = 3;
    self_.CommandLineLogon = true;
    self_.CallerName = "CAL";
    WriteChatRec({{}, Chat(1, 1), Chat(1, 1), Chat(1, 1)});
    WriteUserOn({User("ANN LEE", 1), User("B", 2)});
    NodeTables tables(self_, io_);
    tables.RegisterInChat();
    tables.RegisterOnBoard();
    const std::string own = UserOnBytes(2);
    ASSERT_EQ(UserOnRecord::Decode(reinterpret_cast<const uint8_t*>(own.data())).Name, "CAL");

    if (c.Since.empty())
      std::remove(Ra("USERON.BBS").c_str());
    else
      WriteUserOn(c.Since);
    tables.ReloadNodeTables();
    EXPECT_EQ(tables.Board(3).Name, c.OnLine3);
    const std::string file = ReadFile(Ra("USERON.BBS"));
    ASSERT_EQ(file.size(), 3u * 67);
    if (std::string(c.OnLine3) == "CAL") {
      EXPECT_EQ(file.substr(2 * 67), own);
    }
    // The lines before it are as the BBS left them.
    const std::string before = c.Since.empty() ? std::string() : Bytes(c.Since[0]);
    EXPECT_EQ(file.substr(0, 67), c.Since.empty() ? std::string(67, '\0') : before);
  }
}

TEST_F(NodeTablesTest, DropFileSessionChangesOnlyStatus) {
  // Bytes behind the texts' lengths are junk the BBS left; they must survive too.
  std::string bbs(67, '\x5A');
  // Byte 0 is the length of the name. The filler 0x5A is the letter Z, so length 4 decodes to ZZZZ
  // and the filler after it is the junk that has to survive. Registration may change just byte 66,
  // the status, from 4 to 0.
  bbs[0] = 4;
  bbs[36] = 2;
  bbs[39] = 3;
  bbs[66] = 4;
  WriteFile(Ra("USERON.BBS"), std::string(67, '\x11') + bbs + std::string(67, '\x22'));
  WriteChatRec({{}, {}, Chat(1, 1)});
  self_.NodeNumber = 2;
  NodeTables tables(self_, io_);
  tables.RegisterOnBoard();

  std::string expected = bbs;
  expected[66] = 0;
  EXPECT_EQ(UserOnBytes(1), expected);
  EXPECT_EQ(UserOnBytes(0), std::string(67, '\x11'));
  EXPECT_EQ(UserOnBytes(2), std::string(67, '\x22'));
  EXPECT_EQ(tables.Board(2).Name, "ZZZZ");
  EXPECT_EQ(StatusName(tables.Board(2).Status), "Browsing");
}

// On a case-sensitive file system the names differ. Since a reload creates a missing USERON.BBS,
// finding no upper-case file afterwards shows that the lower-case one was taken as the board file.
TEST_F(NodeTablesTest, LowerCaseBbsFilesAreUsed) {
  WriteFile(Ra("useron.bbs"), Bytes(User("LOW", 1)));
  WriteFile(Ra("channel.cha"), std::string(99 * 46, 'c'));
  WriteChatRec({{}, Chat(1, 1)});
  NodeTables tables(self_, io_);
  tables.LoadChannelFile();
  tables.ReloadNodeTables();
  EXPECT_EQ(tables.Board(1).Name, "LOW");
  EXPECT_FALSE(FileExists(Ra("USERON.BBS")));
}

// Both files hold more than the 99 nodes the tables cover and end in a part record. The surplus
// and the tail must be left out without an error.
TEST_F(NodeTablesTest, ReloadGuardsOversizedAndTornFiles) {
  std::string userOn;
  for (int i = 1; i <= 105; ++i)
    userOn += Bytes(User("U" + std::to_string(i), static_cast<uint8_t>(i)));
  WriteFile(Ra("USERON.BBS"), userOn + "partial");
  std::string chat;
  for (int k = 0; k < 103; ++k) chat += Bytes(Chat(1, static_cast<uint16_t>(k)));
  WriteFile(ChatDir("CHAT.REC"), chat + "torn!");

  NodeTables tables(self_, io_);
  tables.ReloadNodeTables();
  EXPECT_EQ(tables.BoardCount(), 99);
  EXPECT_EQ(tables.Board(99).Name, "U99");
  EXPECT_EQ(tables.Chat(99).Channel, 99);
  for (int outside : {-1, 0, 100, 1000}) EXPECT_EQ(tables.Board(outside).Name, "");
  // Position 0 is a real record in CHAT.REC and so is missing from this list. Records 100 and 102
  // are in the file with state 1; getting state 0 shows that they were not handed out.
  for (int outside : {-1, 100, 102, 65535}) EXPECT_EQ(tables.Chat(outside).ChatState, 0);
}

// A reload that reads the board file as it was keeps the table; any other read is the table.
TEST_F(NodeTablesTest, EveryReloadShowsTheBoardFileAsItIsNow) {
  WriteChatRec({{}, Chat(1, 1), Chat(1, 1), Chat(1, 1)});
  self_.NodeNumber = 2;
  NodeTables tables(self_, io_);
  // One NodeTables object goes through the steps in order, because what is tested is how it treats
  // the table kept from the step before.
  struct Step {
    const char* Name;
    std::vector<UserOnRecord> Lines;
    bool Register;
  } steps[] = {
      {"first read", {User("ANN", 1), User("BOB", 2), User("CY", 3)}, false},
      {"a later line rewritten in place", {User("ANN", 1), User("BOB", 2), User("DI", 3)}, false},
      {"the same bytes again", {User("ANN", 1), User("BOB", 2), User("DI", 3)}, false},
      // The board's own line, its status already what the door writes: the file stays.
      {"registered on an unchanged file", {User("ANN", 1), User("BOB", 2), User("DI", 3)}, true},
      {"cut short", {User("ANN", 1), User("BOB", 2)}, false},
      {"back as it was", {User("ANN", 1), User("BOB", 2), User("DI", 3)}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    WriteUserOn(step.Lines);
    if (step.Register)
      tables.RegisterOnBoard();
    else
      tables.ReloadNodeTables();
    EXPECT_EQ(tables.BoardCount(), static_cast<int>(step.Lines.size()));
    for (int line = 1; line <= 4; ++line) {
      const size_t at = static_cast<size_t>(line) - 1;
      EXPECT_EQ(tables.Board(line).Name, at < step.Lines.size() ? step.Lines[at].Name : "") << line;
    }
  }
}

// A board file that has not changed for a while is not read again; whatever the BBS then
// does to it is seen at the next reload: rewritten in place at the same size, replaced
// under its name, taken away.
TEST_F(NodeTablesTest, AQuietBoardFileIsReadAgainAfterAnyChange) {
  WriteChatRec({{}, Chat(1, 1), Chat(1, 1)});
  self_.NodeNumber = 2;
  const std::string path = Ra("USERON.BBS");
  const std::vector<UserOnRecord> before = {User("ANN", 1), User("BOB", 2)};
  // The two rewrites keep the file at 134 bytes, so its size alone cannot give the change away.
  const struct {
    const char* Name;
    std::function<void()> Change;
    std::vector<std::string> Names;
  } cases[] = {
      {"rewritten in place",
       [&] {
         WriteUserOn({User("CY", 1), User("BOB", 2)});
       },
       {"CY", "BOB"}},
      {"replaced",
       [&] {
         WriteFile(path + ".new", Bytes(User("DI", 1)) + Bytes(User("BOB", 2)));
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       {"DI", "BOB"}},
      {"removed", [&] { ASSERT_EQ(std::remove(path.c_str()), 0); }, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteUserOn(before);
    NodeTables tables(self_, io_);
    // Short, for the test (this file system's clock steps are finer still).
    tables.BoardSettledNs = 100'000'000;
    tables.ReloadNodeTables();
    // Past the margin: from now on the file's stamp alone is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    tables.ReloadNodeTables();
    tables.ReloadNodeTables();
    EXPECT_EQ(tables.Board(1).Name, "ANN");
    c.Change();
    tables.ReloadNodeTables();
    EXPECT_EQ(tables.Board(1).Name, c.Names[0]);
    EXPECT_EQ(tables.Board(2).Name, c.Names[1]);
  }
}

// The board file is handled before CHAT.REC: the reload creates an empty USERON.BBS and then fails
// on the missing CHAT.REC, so both effects are seen after one call.
TEST_F(NodeTablesTest, ReloadCreatesMissingUserOnButNeedsChatRec) {
  NodeTables tables(self_, io_);
  ProgramExit exit = ExitOf([&] { tables.ReloadNodeTables(); });
  EXPECT_TRUE(FileExists(Ra("USERON.BBS")));
  EXPECT_EQ(tables.BoardCount(), 0);
  EXPECT_EQ(exit.Kind, ExitKind::RunTime);
  EXPECT_EQ(exit.Code, kDosFileNotFound);
  EXPECT_EQ(exit.Address >> 16, kSegExchange);
  EXPECT_EQ(exit.Detail, self_.ChatDirectory + "CHAT.REC: No such file or directory");

  // A line past the end of a shrunk file is nobody's, not whoever sat there before.
  WriteUserOn({User("A", 1), User("B", 2)});
  WriteChatRec({{}, Chat(1, 1)});
  tables.ReloadNodeTables();
  WriteUserOn({User("C", 1)});
  tables.ReloadNodeTables();
  EXPECT_EQ(tables.BoardCount(), 1);
  EXPECT_EQ(tables.Board(1).Name, "C");
  EXPECT_EQ(tables.Board(2).Name, "");
}

// A missing CHAT.REC is a Fatal exit from ReloadChatTable, while the same loss in ReloadNodeTables
// is a RunTime one with a DOS error code.
TEST_F(NodeTablesTest, OpenFailuresThatAreFatal) {
  NodeTables tables(self_, io_);
  ProgramExit exit = ExitOf([&] { tables.ReloadChatTable(); });
  EXPECT_EQ(exit.Kind, ExitKind::Fatal);
  EXPECT_EQ(exit.Message, "Error Opening " + self_.ChatDirectory + "CHAT.REC");

  // This node has not registered, so the write must not create the file. A registered node in the
  // same position lays it again.
  exit = ExitOf([&] { tables.WriteOwnChatRecord(1, 5); });
  EXPECT_EQ(exit.Message, "Error Opening " + self_.ChatDirectory + "CHAT.REC");
  EXPECT_FALSE(FileExists(ChatDir("CHAT.REC")));

  exit = ExitOf([&] { tables.LoadChannelFile(); });
  EXPECT_EQ(exit.Kind, ExitKind::Fatal);
  EXPECT_EQ(exit.Message, "Error Opening " + self_.RaDirectory + "CHANNEL.CHA please run TVXSETUP");
  EXPECT_EQ(ScreenRow(1), " \xFE Opening CHANNEL file");

  // 98 records of 46 bytes make 4508, one record short of 99: the file opens, but reading it ends
  // in a run-time error.
  WriteChannels(98);
  exit = ExitOf([&] { tables.LoadChannelFile(); });
  EXPECT_EQ(exit.Kind, ExitKind::RunTime);
  EXPECT_EQ(exit.Code, kDosReadPastEnd);
  EXPECT_EQ(exit.Detail, Ra("CHANNEL.CHA") + ": read past the end of the file");
  WriteChannels(99);
  EXPECT_EQ(ExitOf([&] { tables.LoadChannelFile(); }).Code, -1);

  exit = ExitOf([&] { tables.UnregisterFromBoard(); });
  EXPECT_EQ(exit.Kind, ExitKind::RunTime);
  EXPECT_EQ(exit.Code, kDosFileNotFound);
  EXPECT_EQ(exit.Detail, Ra("USERON.BBS") + ": No such file or directory");
  EXPECT_FALSE(FileExists(Ra("USERON.BBS")));
}

// Writing the own record changes state and channel; the reserved and area fields go back as the
// last read found them, which is why a reload comes before the write.
TEST_F(NodeTablesTest, OwnChatRecordKeepsBytesAsLastRead) {
  ChatRecord own = Chat(1, 3);
  own.Reserved = 0xAABBCCDDu;
  own.AreaOffset = 0x1234;
  own.AreaSegment = 0x5678;
  self_.NodeNumber = 2;
  WriteChatRec({{}, Chat(1, 1), own});
  NodeTables tables(self_, io_);
  tables.ReloadChatTable();
  tables.WriteOwnChatRecord(kInYak, 1);
  // State 2, channel 1, then the kept fields, low byte first: 0xAABBCCDD reads DD CC BB AA, and
  // the area offset 0x1234 is 34 12, ahead of the segment.
  EXPECT_EQ(ChatRecBytes(2), std::string("\x02\0\x01\0\xDD\xCC\xBB\xAA\x34\x12\x78\x56", 12));
  EXPECT_EQ(tables.OwnChat().ChatState, kInYak);
  EXPECT_EQ(ChatRecBytes(1), Bytes(Chat(1, 1)));
}

TEST_F(NodeTablesTest, EndOfSessionBlanksOwnRecords) {
  self_.NodeNumber = 2;
  self_.CommandLineLogon = true;
  WriteUserOn({User("ONE", 1)});
  NodeTables tables(self_, io_);
  tables.RegisterInChat();
  tables.RegisterOnBoard();
  ASSERT_EQ(tables.Board(2).Name, "ANN LEE");

  tables.UnregisterFromBoard();
  tables.UnregisterFromChat();
  EXPECT_EQ(UserOnBytes(1), std::string(67, '\0'));
  EXPECT_EQ(ChatRecBytes(2), std::string(12, '\0'));
  EXPECT_EQ(UserOnRecord::Decode(reinterpret_cast<const uint8_t*>(UserOnBytes(0).data())).Name,
            "ONE");
}

// Counted are node 2, in state 2, and node 4, on channel 7, so neither yak nor another channel
// takes a node out of the count. Node 1 is the caller's own and is left out.
TEST_F(NodeTablesTest, OthersInChatCountsNamedNodesInChat) {
  WriteUserOn({User("ME", 1), User("TWO", 2), User("", 3), User("FOUR", 4), User("FIVE", 5)});
  // Node 3 has no name, node 5 is outside the chat, node 6 is above BoardCount.
  WriteChatRec({{}, Chat(1, 1), Chat(2, 1), Chat(1, 1), Chat(1, 7), Chat(0, 0), Chat(1, 1)});
  NodeTables tables(self_, io_);
  tables.ReloadNodeTables();
  EXPECT_EQ(tables.OthersInChat(), 2);

  WriteChatRec({{}, Chat(1, 1)});
  WriteUserOn({User("ME", 1)});
  tables.ReloadNodeTables();
  EXPECT_EQ(tables.OthersInChat(), 0);
}

// A forked child registers as node 3 while the parent holds CHAT.REC with DenyAll. It must wait
// for the file, then work from what the parent wrote meanwhile.
TEST_F(NodeTablesTest, AnotherNodeHoldingChatRecMakesRegistrationWait) {
  WriteChatRec({{}, {}});
  SharedFile other;
  ASSERT_EQ(other.Open(ChatDir("CHAT.REC"), FileAccess::Write, FileShare::DenyAll), kDosOk);
  pid_t pid = fork();
  if (pid == 0) {
    // Drops the descriptors copied by fork, the one on the held CHAT.REC among them, so the child
    // has to open the file itself and compete for it.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    self_.NodeNumber = 3;
    NodeTables tables(self_, io_);
    try {
      tables.RegisterInChat();
    } catch (...) {
      // _exit skips the test framework's and the fixture's cleanup, which belongs to the parent.
      // Status 2 means an exception, 1 a wrong table.
      _exit(2);
    }
    _exit(tables.Chat(3).ChatState == kInChat && tables.Chat(1).ChatState == kInChat ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitUntilWaitingForALock(pid, 10000)) << "registration did not wait";
  EXPECT_EQ(ReadFile(ChatDir("CHAT.REC")).size(), 2u * 12) << "written while held";
  auto node1 = Bytes(Chat(1, 1));
  // Node 1 enters the chat while the file is still held. The child exits with 0 only if it sees
  // this record, so its table must come from after the file is released.
  ASSERT_TRUE(other.WriteAt(12, node1.data(), node1.size()));
  other.Close();
  int status = 0;
  bool finished = false;
  // Polls for about 5 seconds at most, 500 times 10 ms, so a child that never gets the file fails
  // the test instead of hanging it.
  for (int i = 0; i < 500 && !finished; ++i) {
    finished = waitpid(pid, &status, WNOHANG) == pid;
    if (!finished) usleep(10 * 1000);
  }
  if (!finished) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "registration never finished";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ChatRecBytes(3), Bytes(Chat(1, 1)));
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// A registered node whose CHAT.REC record is gone (the file removed, cut short or its
// record blanked) writes it again at its next read of the file, as it last wrote it,
// and leaves the other records as they are. Once it has left, a missing file is an
// error again and nothing is laid.
TEST_F(NodeTablesTest, RegisteredNodeWritesItsRecordAgainWhenItIsGone) {
  self_.NodeNumber = 2;
  // Break takes the record away, Read is the call that has to put it back, and Before is what
  // position 1 must then hold: NULs where the file was laid anew, the other node's record where it
  // survived.
  const struct {
    const char* Name;
    std::function<void()> Break;
    std::function<void(NodeTables&)> Read;
    std::string Before;  // position 1 afterwards
  } cases[] = {
      {"removed, reload", [this] { std::remove(ChatDir("CHAT.REC").c_str()); },
       [](NodeTables& tables) { tables.ReloadNodeTables(); }, std::string(12, '\0')},
      {"removed, chat table", [this] { std::remove(ChatDir("CHAT.REC").c_str()); },
       [](NodeTables& tables) { tables.ReloadChatTable(); }, std::string(12, '\0')},
      {"removed, own record written", [this] { std::remove(ChatDir("CHAT.REC").c_str()); },
       [](NodeTables& tables) { tables.WriteOwnChatRecord(kInChat, 7); }, std::string(12, '\0')},
      {"own record blanked",
       [this] {
         WriteChatRec({{}, Chat(1, 1), {}});
       },
       [](NodeTables& tables) { tables.ReloadNodeTables(); }, Bytes(Chat(1, 1))},
      {"cut short",
       [this] {
         WriteChatRec({{}, Chat(1, 4)});
       },
       [](NodeTables& tables) { tables.ReloadNodeTables(); }, Bytes(Chat(1, 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(ChatDir("CHAT.REC").c_str());
    NodeTables tables(self_, io_);
    tables.RegisterInChat();
    // Channel 7 and not the 1 that RegisterInChat writes, so a record rebuilt from the
    // registration default would be caught.
    tables.WriteOwnChatRecord(kInChat, 7);
    c.Break();
    EXPECT_EQ(ExitOf([&] { c.Read(tables); }).Code, -1);
    EXPECT_EQ(ChatRecBytes(2), Bytes(Chat(kInChat, 7)));
    EXPECT_EQ(ChatRecBytes(1), c.Before);
    EXPECT_EQ(tables.OwnChat().Channel, 7);
    EXPECT_TRUE(tables.InChatRegistered());
  }

  NodeTables tables(self_, io_);
  tables.RegisterInChat();
  std::remove(ChatDir("CHAT.REC").c_str());
  // The record went with the file, so leaving finds nothing to blank; it must neither fail nor lay
  // a new file.
  EXPECT_EQ(ExitOf([&] { tables.UnregisterFromChat(); }).Code, -1);  // nothing left to blank
  EXPECT_FALSE(FileExists(ChatDir("CHAT.REC")));
  ProgramExit exit = ExitOf([&] { tables.ReloadNodeTables(); });
  EXPECT_EQ(exit.Code, kDosFileNotFound);
  EXPECT_FALSE(FileExists(ChatDir("CHAT.REC")));
}

}  // namespace
}  // namespace tvx
