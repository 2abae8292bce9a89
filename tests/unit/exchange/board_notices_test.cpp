#include "exchange/board_notices.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "exchange_fixture.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"

namespace tvx {
namespace {

const std::string kBel = "\x07";

class BoardNoticesTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    settings_.Colours.Normal = 7;
    settings_.Colours.Incoming = 14;
    settings_.Colours.Notice = 11;
    sender_ = self_;
    sender_.NodeNumber = 2;
    sender_.NodeText = "02";
    sender_.CallerName = "BO";
  }
  std::string OwnFile() const { return Ra("NODE01.RA"); }

  ExchangeSettings settings_;
  BoardNotices notices_{self_, io_, settings_};
  NodeIdentity sender_;
};

TEST_F(BoardNoticesTest, AppendWritesOneLineToTheTargetsUpperCaseFile) {
  self_.NodeNumber = 3;
  self_.NodeText = "03";
  EXPECT_EQ(notices_.NoticePath(12), Ra("NODE12.RA"));
  EXPECT_EQ(notices_.NoticePath(5), Ra("NODE05.RA"));

  notices_.AppendBoardNotice(12, "hi");
  EXPECT_EQ(ReadFile(Ra("NODE12.RA")), kBel + "*(03:ANN LEE) hi\r\n");

  // The name is kept whole (up to 40), the text cut at 255; earlier lines stay.
  self_.CallerName = std::string(40, 'N');
  notices_.AppendBoardNotice(12, std::string(300, 't'));
  EXPECT_EQ(ReadFile(Ra("NODE12.RA")), kBel + "*(03:ANN LEE) hi\r\n" + kBel +
                                           "*(03:" + std::string(40, 'N') + ") " +
                                           std::string(255, 't') + "\r\n");
  EXPECT_EQ(line_.TakeSent(), "");
}

TEST_F(BoardNoticesTest, DrainShowsEachLineOnceInNoticeColourAndRemovesTheFile) {
  WriteFile(OwnFile(), kBel + "*(03:ANN LEE) hi\r\nfrom the board\r\n");
  io_.TextColour = 3;
  notices_.DrainBoardNotices();
  EXPECT_EQ(SentLines(), (std::vector<std::string>{kBel + "*(03:ANN LEE) hi", "from the board"}));
  EXPECT_FALSE(FileExists(OwnFile()));
  EXPECT_EQ(io_.TextColour, 7);

  notices_.DrainBoardNotices();
  EXPECT_EQ(line_.TakeSent(), "");
}

TEST_F(BoardNoticesTest, DrainShowsNoticeColourOnTheLocalScreen) {
  io_.FossilPresent = false;
  modes_.LocalMode = true;
  WriteFile(OwnFile(), kBel + "*(03:ANN LEE) hi\r\n");
  notices_.DrainBoardNotices();
  EXPECT_EQ(ScreenRow(1), "*(03:ANN LEE) hi");
  EXPECT_EQ(screen_.Cell(1, 1).Attr, 11);
  EXPECT_EQ(io_.TextColour, 7);
}

TEST_F(BoardNoticesTest, DrainFindsTheBoardsLowerCaseFile) {
  WriteFile(Ra("node01.ra"), "lower\r\n");
  notices_.DrainBoardNotices();
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"lower"}));
  EXPECT_FALSE(FileExists(Ra("node01.ra")));
}

// The sender writes where the BBS and the owner's drain look: into the file as it lies.
TEST_F(BoardNoticesTest, AppendGoesIntoTheBoardsLowerCaseFile) {
  WriteFile(Ra("node02.ra"), "from the board\r\n");
  EXPECT_EQ(notices_.NoticePath(2), Ra("node02.ra"));
  EXPECT_EQ(notices_.AppendBoardNotice(2, "hi"), NoticeDelivery::Delivered);
  EXPECT_EQ(ReadFile(Ra("node02.ra")), "from the board\r\n" + kBel + "*(01:ANN LEE) hi\r\n");
  EXPECT_FALSE(FileExists(Ra("NODE02.RA")));
}

TEST_F(BoardNoticesTest, NoFileShowsNothingAndCreatesNothing) {
  WriteFile(Ra("NODE02.RA"), "for node 2\r\n");
  io_.TextColour = 3;
  notices_.DrainBoardNotices();
  EXPECT_EQ(line_.TakeSent(), "");
  EXPECT_EQ(io_.TextColour, 3);
  EXPECT_FALSE(FileExists(OwnFile()));
  EXPECT_TRUE(FileExists(Ra("NODE02.RA")));
}

TEST_F(BoardNoticesTest, OddContentIsShownAsLinesAndNothingIsLost) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The caller here is a plain terminal: a control byte that steers a terminal
  // reaches it as a '?', one that steers nothing (NUL, the board's ^A) not at all.
  const Case cases[] = {
      {std::string("a\0b\r\nno line end\0", 17), {"ab", "no line end"}},
      {"Press RETURN\x01\r\n\x1b[2Jx\r\n", {"Press RETURN", "?[2Jx"}},
      {"no line end at all", {"no line end at all"}},
      // A line behind a DOS end mark was appended later and must not be dropped.
      {"\x1a\r\nbehind the mark\r\n", {"?", "behind the mark"}},
      {std::string(300, 'x') + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"\r\n\r\n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    WriteFile(OwnFile(), c.bytes);
    notices_.DrainBoardNotices();
    EXPECT_EQ(SentLines(), c.lines);
    EXPECT_FALSE(FileExists(OwnFile()));
  }
}

// An empty file is a writer's that takes no lock and has only just begun it: it stays,
// and what the writer puts in it next is shown.
TEST_F(BoardNoticesTest, AnEmptyFileIsLeftToItsWriter) {
  WriteFile(OwnFile(), "");
  notices_.DrainBoardNotices();
  EXPECT_EQ(SentLines(), std::vector<std::string>{});
  ASSERT_TRUE(FileExists(OwnFile()));
  WriteFile(OwnFile(), "written after\r\n");
  notices_.DrainBoardNotices();
  EXPECT_EQ(SentLines(), std::vector<std::string>{"written after"});
  EXPECT_FALSE(FileExists(OwnFile()));
}

TEST_F(BoardNoticesTest, FileThatCannotBeOpenedStays) {
  // A directory by that name: present, but no file to open.
  std::filesystem::create_directory(OwnFile());
  notices_.DrainBoardNotices();
  EXPECT_EQ(line_.TakeSent(), "");
  EXPECT_TRUE(std::filesystem::is_directory(OwnFile()));
}

TEST_F(BoardNoticesTest, OwnFileFailuresAreRunTimeErrorsAtTheirOwnPlaces) {
  // A write that fails: the file may grow no further.
  WriteFile(OwnFile(), "x");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit full = saved;
  full.rlim_cur = 1;
  sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  ProgramExit write = ExitOf([&] { notices_.AppendBoardNotice(1, "hi"); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFile(OwnFile()), "x");
  // A link in place of the notice file is refused at the open, naming the path.
  std::filesystem::remove(OwnFile());
  std::filesystem::create_symlink("/dev/full", OwnFile());
  ProgramExit link = ExitOf([&] { notices_.AppendBoardNotice(1, "hi"); });
  const std::string linkPath = OwnFile();
  self_.RaDirectory = root_ + "/missing/";
  ProgramExit open = ExitOf([&] { notices_.AppendBoardNotice(1, "hi"); });

  EXPECT_EQ(write.Kind, ExitKind::RunTime);
  EXPECT_EQ(write.Code, kDosWriteFailed);
  EXPECT_EQ(write.Detail, root_ + "/ra/NODE01.RA: File too large");
  EXPECT_EQ(link.Kind, ExitKind::RunTime);
  EXPECT_EQ(link.Code, kDosAccessDenied);
  EXPECT_EQ(link.Detail, linkPath + ": is a symbolic link");
  EXPECT_EQ(open.Kind, ExitKind::RunTime);
  EXPECT_EQ(open.Code, kDosPathNotFound);
  EXPECT_EQ(open.Detail, root_ + "/missing/NODE01.RA: No such file or directory");
  for (const ProgramExit& exit : {write, link, open}) EXPECT_EQ(exit.Address >> 16, kSegExchange);
  EXPECT_NE(write.Address, open.Address);
  EXPECT_EQ(link.Address, open.Address);
}

// Another node's notice file that cannot be written is that node's trouble: the
// notice is not delivered, the log says so once, and the sender goes on.
TEST_F(BoardNoticesTest, AnotherNodesBrokenFileIsLoggedOnceAndTheSessionGoesOn) {
  std::vector<std::string> logged;
  notices_.LogDeliveryTrouble = [&](const std::string& text) { logged.push_back(text); };
  std::filesystem::create_symlink("/dev/full", Ra("NODE12.RA"));
  std::filesystem::create_directory(Ra("NODE13.RA"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ExitOf([&] { notices_.AppendBoardNotice(12, "hi"); }).Code, -1);
    EXPECT_EQ(ExitOf([&] { notices_.AppendBoardNotice(13, "hi"); }).Code, -1);
  }
  EXPECT_EQ(logged,
            (std::vector<std::string>{
                "Notice not delivered to node 12: " + Ra("NODE12.RA") + ": is a symbolic link",
                "Notice not delivered to node 13: " + Ra("NODE13.RA") + ": Is a directory",
            }));
  // Repaired, the node gets its notices again, and a new failure is told anew.
  std::filesystem::remove(Ra("NODE13.RA"));
  notices_.AppendBoardNotice(13, "back");
  EXPECT_EQ(ReadFile(Ra("NODE13.RA")), kBel + "*(01:ANN LEE) back\r\n");
  std::filesystem::remove(Ra("NODE13.RA"));
  std::filesystem::create_directory(Ra("NODE13.RA"));
  notices_.AppendBoardNotice(13, "again");
  EXPECT_EQ(logged.size(), 3u);
}

// The owner's notice file as a link or a FIFO is never read, emptied or removed through.
TEST_F(BoardNoticesTest, DrainLeavesAnythingButARegularFileAlone) {
  WriteFile(Ra("victim"), kBel + "*(03:ANN LEE) hi\r\n");
  std::filesystem::create_symlink(Ra("victim"), OwnFile());
  notices_.DrainBoardNotices();
  EXPECT_EQ(ReadFile(Ra("victim")), kBel + "*(03:ANN LEE) hi\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(OwnFile()));
  std::filesystem::remove(OwnFile());
  ASSERT_EQ(mkfifo(OwnFile().c_str(), 0600), 0);
  notices_.DrainBoardNotices();  // would hang on the FIFO's open
  EXPECT_TRUE(std::filesystem::is_fifo(OwnFile()));
  EXPECT_EQ(line_.TakeSent(), "");
}

// A notice file larger than one look takes is shown over several looks, every line once
// and in order; and no node can grow another's file past its ceiling.
TEST_F(BoardNoticesTest, BigFilesComeInPiecesAndAppendsStopAtTheCeiling) {
  std::string big;
  for (int i = 0; i < 8000; ++i) big += "board line " + std::to_string(i) + "\r\n";
  ASSERT_GT(big.size(), 100000u);
  WriteFile(OwnFile(), big);
  std::vector<std::string> shown;
  size_t firstLook = 0;
  for (int look = 0; look < 10 && FileExists(OwnFile()); ++look) {
    notices_.DrainBoardNotices();
    for (const std::string& line : SentLines()) shown.push_back(line);
    if (look == 0) firstLook = shown.size();
  }
  EXPECT_LT(firstLook, 8000u) << "one look took the whole file into memory";
  EXPECT_FALSE(FileExists(OwnFile()));
  ASSERT_EQ(shown.size(), 8000u);
  for (int i = 0; i < 8000; ++i)
    EXPECT_EQ(shown[static_cast<size_t>(i)], "board line " + std::to_string(i)) << i;

  std::vector<std::string> logged;
  notices_.LogDeliveryTrouble = [&](const std::string& text) { logged.push_back(text); };
  for (int i = 0; i < 2000; ++i) notices_.AppendBoardNotice(12, std::string(60, 'x'));
  const size_t full = ReadFile(Ra("NODE12.RA")).size();
  EXPECT_LE(full, 64u * 1024u);
  EXPECT_GT(full, 60u * 1024u);
  EXPECT_EQ(logged, std::vector<std::string>{"Notice file of node 12 is full: notice dropped"});
}

// Other nodes' processes keep appending while the owner keeps draining: every line
// is shown once, by the drain that found it or by a later one, each sender's in order.
TEST_F(BoardNoticesTest, AppendersLoseNoLineWhileOwnerDrains) {
  constexpr int kSenders = 3;
  constexpr int kLines = 1000;
  std::map<std::string, std::vector<int>> shown;
  RunConcurrentSenders(
      kSenders,
      [&](int s) {
        NodeIdentity sender = sender_;
        sender.NodeNumber = static_cast<uint16_t>(2 + s);
        sender.NodeText = TwoDigits(2 + s);
        BoardNotices notices(sender, io_);
        for (int i = 0; i < kLines; ++i) notices.AppendBoardNotice(1, std::to_string(i));
      },
      [&] {
        notices_.DrainBoardNotices();
        for (const std::string& line : SentLines()) {
          // BEL "*(nn:BO) i"
          ASSERT_EQ(line.compare(0, 2, kBel + "*"), 0) << line;
          shown[line.substr(3, 2)].push_back(std::stoi(line.substr(line.find(") ") + 2)));
        }
      });

  std::vector<int> expected(kLines);
  for (int i = 0; i < kLines; ++i) expected[static_cast<size_t>(i)] = i;
  ASSERT_EQ(shown.size(), static_cast<size_t>(kSenders));
  for (const auto& [node, numbers] : shown) EXPECT_EQ(numbers, expected) << node;
  EXPECT_FALSE(FileExists(OwnFile()));
}

// What a private notice's sender typed, read back without the door's word on how to get
// back to it.
TEST(NoticeEnding, TheDoorsEndingComesOffAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("psst") + kInDoorNoticeEnding, "psst"},
      {std::string("psst") + kBusyNoticeEnding, "psst"},
      {"psst Press RETURN", "psst Press RETURN"},  // typed, not the door's (no smiley)
      {"psst (In Tolvex) Press RETURN\x01 more", "psst (In Tolvex) Press RETURN\x01 more"},
      {"", ""},
      {kBusyNoticeEnding, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutNoticeEnding(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace tvx
