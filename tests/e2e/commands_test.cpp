// The caller's commands between real nodes: yak, private messages, channels,
// the who list, the logon watch and display files.
#include <gtest/gtest.h>

#include "platform/shared_file.h"
#include "records/chat_record.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;

// The notice look and the logon watch come every 90 ticks: about 1.2 s at this speed.
constexpr double kFastClock = 4;

NodeOptions Fast(double speed = kFastClock) {
  NodeOptions options;
  options.ClockSpeed = speed;
  return options;
}

TEST(Commands, TwoNodesYakKeystrokeByKeystroke) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto bob = StartCaller(board, 2, "BOB");
  auto cal = StartCaller(board, 3, "CAL");
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) Entering.."), npos);

  size_t annMark = ann->Line.Mark(), bobMark = bob->Line.Mark(), calMark = cal->Line.Mark();
  ann->Type("/y,2\r");
  EXPECT_NE(ann->Line.WaitFor("Now Polling user. Please wait. ESC to quit", annMark), npos);
  EXPECT_NE(bob->Line.WaitFor("(1:ANN) ANN has requested you to yak, type /Y,1", bobMark), npos)
      << bob->Line.Text();
  EXPECT_NE(cal->Line.WaitFor("(1:ANN) Is now in YAK", calMark), npos);
  bob->Type("/y,1\r");
  EXPECT_NE(ann->Line.WaitFor("BOB is now in yak\r\n", annMark), npos) << ann->Line.Text();

  // The who list of a third node shows both in yak, once both have said so in CHAT.REC:
  // the partner's greeting comes before its own record is written.
  for (int node : {1, 2}) {
    EXPECT_TRUE(WaitUntil([&board, node] {
      const Bytes r = board.ChatRecordBytes(node);
      return r.size() == ChatRecord::kSize && ChatRecord::Decode(r.data()).ChatState == kInYak;
    })) << node;
  }
  calMark = cal->Line.Mark();
  cal->Type("/w\r");
  ASSERT_NE(cal->Line.WaitFor("\xB3"
                              "03\xB3",
                              calMark),
            npos)
      << cal->Line.Text();
  std::string who = cal->Line.Text().substr(calMark);
  EXPECT_NE(who.find("\xB3"
                     "01\xB3"
                     "ANN" +
                     std::string(27, ' ') +
                     "\xB3"
                     "2400  \xB3"
                     "Springfield"),
            npos)
      << who;
  EXPECT_EQ(CountOf(who, "\xB3  Yak'ing  \xB3  \xB3"), 2u) << who;

  // Each keystroke shows on the partner's screen as it is typed, with no Enter.
  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ann->Type("h");
  EXPECT_NE(bob->Line.WaitFor("h", bobMark), npos);
  ann->Type("ix");
  EXPECT_NE(bob->Line.WaitFor("hix", bobMark), npos);
  ann->Type("\b");
  EXPECT_NE(bob->Line.WaitFor("hix\b \b", bobMark), npos) << Escaped(bob->Line.Text());
  ann->Type("\r");
  EXPECT_NE(bob->Line.WaitFor("hix\b \b\r\n", bobMark), npos);
  bob->Type("yo");
  EXPECT_NE(ann->Line.WaitFor("yo", annMark), npos);
  EXPECT_EQ(ann->Line.Text().find("(2:BOB)", annMark), npos) << "yak text is no chat line";

  // ESC on one side: the other sees the goodbye and stays in yak until its own ESC.
  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ann->Type("\x1b");
  EXPECT_NE(ann->Line.WaitFor("Back to the REAL chat :)", annMark), npos);
  EXPECT_NE(bob->Line.WaitFor("Has quit yak, press ESC", bobMark), npos);
  ann->Type("/v\r");
  EXPECT_NE(ann->Line.WaitFor(" You are on channel 1", annMark), npos);
  bob->Type("still");
  EXPECT_NE(bob->Line.WaitFor("still", bobMark), npos);
  bob->Type("\x1b");
  EXPECT_NE(bob->Line.WaitFor("Back to the REAL chat :)", bobMark), npos);
  // Back in the chat, both on channel 1.
  annMark = ann->Line.Mark();
  bob->Type("chat again\r");
  EXPECT_NE(ann->Line.WaitFor("(2:BOB) chat again", annMark), npos);
  std::string log = board.Log();
  EXPECT_EQ(CountOf(log, "Went into YAK"), 2u);
  EXPECT_EQ(CountOf(log, "Exited YAK"), 2u);
  for (auto* node : {ann.get(), bob.get(), cal.get()}) EXPECT_EQ(node->Quit(), 0);
}

TEST(Commands, PrivateMessagesThroughTheNoticeFiles) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN", Fast());
  auto bob = StartCaller(board, 2, "BOB", Fast());
  // Line 3 is on the board, browsing, not in the door.
  UserOnRecord browsing;
  browsing.Name = "DAN BROWSER";
  browsing.Line = 3;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 3, browsing));

  size_t bobMark = bob->Line.Mark();
  ann->Type("/s,2 psst bob\r");
  size_t at = bob->Line.WaitFor("*(01:ANN) psst bob\r\n", bobMark);
  ASSERT_NE(at, npos) << bob->Line.Text();
  EXPECT_EQ(bob->Line.Text()[at - 1], '\a');
  EXPECT_FALSE(FileExists(board.Dir() + "NODE02.RA")) << "shown and removed";

  ann->Type("/s,3 come chat\r");
  std::string notice;
  WaitUntil([&] { return !(notice = ReadTextFile(board.Dir() + "NODE03.RA")).empty(); });
  EXPECT_EQ(notice, "\a*(01:ANN) come chat (In Tolvex) Press RETURN\x01\r\n");
  // A notice the BBS wrote in lower case for node 1, with a control byte in it.
  ASSERT_TRUE(WriteTextFile(board.Dir() + "node01.ra", "from the BBS\x07\r\nsecond line"));
  size_t annMark = ann->Line.Mark();
  EXPECT_TRUE(ann->Line.WaitForInOrder({"from the BBS\a\r\n", "second line\r\n"}, annMark))
      << Escaped(ann->Line.Text().substr(annMark));
  EXPECT_FALSE(FileExists(board.Dir() + "node01.ra"));
  EXPECT_EQ(CountOf(board.Log(), "Sent private message"), 2u);
  EXPECT_EQ(ann->Quit(), 0);
  EXPECT_EQ(bob->Quit(), 0);
}

// A BBS that keeps its notice files in lower case: a sender's notice goes into the file
// the BBS and the owner's door read, with no upper-case one made beside it, and what
// lands in the kept file is shown.
TEST(Commands, NoticesGoIntoTheBoardsLowerCaseFiles) {
  TestBoard board;
  ASSERT_TRUE(WriteTextFile(board.Dir() + "node01.ra", ""));
  ASSERT_TRUE(WriteTextFile(board.Dir() + "node03.ra", "from the BBS\r\n"));
  auto ann = StartCaller(board, 1, "ANN", Fast());
  UserOnRecord browsing;
  browsing.Name = "DAN BROWSER";
  browsing.Line = 3;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 3, browsing));

  size_t mark = ann->Line.Mark();
  ann->Type("/s,3 come chat\r");
  // The log line comes before the notice is written: the file itself is waited on.
  WaitUntil([&] { return ReadTextFile(board.Dir() + "node03.ra").find("come chat") != npos; });
  EXPECT_EQ(ReadTextFile(board.Dir() + "node03.ra"),
            "from the BBS\r\n\a*(01:ANN) come chat (In Tolvex) Press RETURN\x01\r\n");
  EXPECT_FALSE(FileExists(board.Dir() + "NODE03.RA"));

  mark = ann->Line.Mark();
  ASSERT_TRUE(WriteTextFile(board.Dir() + "node01.ra", "kept file\r\n"));
  EXPECT_NE(ann->Line.WaitFor("kept file\r\n", mark), npos)
      << Escaped(ann->Line.Text().substr(mark));
  EXPECT_FALSE(FileExists(board.Dir() + "NODE01.RA"));
  EXPECT_EQ(ann->Quit(), 0);
}

TEST(Commands, NoticesAndLogonsWaitWhileTheCallerTypes) {
  TestBoard board;
  // Looks every 90 ticks are a third of a second apart at this speed.
  constexpr double kSpeed = 16;
  auto ann = StartCaller(board, 1, "ANN", Fast(kSpeed));
  size_t mark = ann->Line.Mark();
  ann->Type("half a li");
  ASSERT_NE(ann->Line.WaitFor("half a li", mark), npos);
  UserOnRecord comer;
  comer.Name = "New Comer";
  comer.Line = 4;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 4, comer));
  ASSERT_TRUE(WriteTextFile(board.Dir() + "NODE01.RA", "a notice\r\n"));
  // Nothing shows a look that leaves them alone: more than two looks of each.
  SleepMs(DoorTicksMs(220, kSpeed));
  EXPECT_EQ(ann->Line.Text().find("has just logged", mark), npos);
  EXPECT_EQ(ann->Line.Text().find("a notice", mark), npos);
  EXPECT_TRUE(FileExists(board.Dir() + "NODE01.RA"));
  ann->Type("ne\r");
  EXPECT_NE(ann->Line.WaitFor("New Comer has just logged onto line [4]", mark), npos)
      << ann->Line.Text();
  EXPECT_NE(ann->Line.WaitFor("a notice", mark), npos);

  // Gone again: announced in upper case. The door's own line is no news.
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 4, UserOnRecord()));
  EXPECT_NE(ann->Line.WaitFor("NEW COMER has just logged off line [4]", mark), npos);
  EXPECT_EQ(ann->Line.Text().find("ANN has just logged"), npos);
  // /l off: a logon now goes unannounced, and so does it after /l on.
  ann->Type("/l\r");
  EXPECT_NE(ann->Line.WaitFor("Show logons now off.", mark), npos);
  comer.Name = "Quiet One";
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 4, comer));
  // Switched off, the watch makes no look to wait for: more than two of its rounds.
  SleepMs(DoorTicksMs(190, kSpeed));
  ann->Type("/l\r");
  EXPECT_NE(ann->Line.WaitFor("Show logons now on.", mark), npos);
  // A logon after /l on is told; the watch that tells it has seen Quiet One too.
  UserOnRecord later;
  later.Name = "Later One";
  later.Line = 5;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 5, later));
  EXPECT_NE(ann->Line.WaitFor("Later One has just logged onto line [5]", mark), npos)
      << ann->Line.Text();
  EXPECT_EQ(ann->Line.Text().find("Quiet One has just"), npos);
  EXPECT_EQ(ann->Quit(), 0);
}

TEST(Commands, ChannelsAndIgnore) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto bob = StartCaller(board, 2, "BOB");
  auto cal = StartCaller(board, 3, "CAL");
  if (HasFailure()) return;
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) Entering.."), npos);
  size_t calMark = cal->Line.Mark(), annMark = ann->Line.Mark();
  cal->Type("/c,7 lounge\r");
  EXPECT_NE(cal->Line.WaitFor("You are now on channel 7", calMark), npos);
  EXPECT_NE(ann->Line.WaitFor("(3:CAL) Changing Channel", annMark), npos);
  annMark = ann->Line.Mark();
  bob->Type("/c,7\r");
  EXPECT_NE(cal->Line.WaitFor("(2:BOB) Entering..", calMark), npos);
  EXPECT_NE(ann->Line.WaitFor("(2:BOB) Changing Channel", annMark), npos);
  bob->Type("on seven\r");
  EXPECT_NE(cal->Line.WaitFor("(2:BOB) on seven", calMark), npos);

  // Cal ignores Bob: Bob's lines vanish, Ann's would still come if she were on 7.
  cal->Type("/i,2 ON\r");
  ASSERT_TRUE(cal->WaitCaughtUp());
  calMark = cal->Line.Mark();
  bob->Type("ignored line\r");
  bob->Type("/i,2 OFF\r");  // Bob's own switch changes nothing for Cal
  ASSERT_TRUE(bob->WaitCaughtUp());
  EXPECT_TRUE(cal->WaitMailShown());
  EXPECT_EQ(cal->Line.Text().find("ignored line", calMark), npos);
  cal->Type("/i,2 OFF\r");
  ASSERT_TRUE(cal->WaitCaughtUp());
  bob->Type("heard again\r");
  EXPECT_NE(cal->Line.WaitFor("(2:BOB) heard again", calMark), npos);
  EXPECT_EQ(ann->Line.Text().find("on seven"), npos);
  cal->Type("/i,9 ON\r");
  EXPECT_NE(cal->Line.WaitFor("No one on that line", calMark), npos);
  cal->Type("/f\r");
  EXPECT_NE(cal->Line.WaitFor("Line Noise Filter now off", calMark), npos);
  for (auto* node : {ann.get(), bob.get(), cal.get()}) EXPECT_EQ(node->Quit(), 0);
}

TEST(Commands, WhoListInEachTerminalForm) {
  TestBoard board;
  ExitInfoFields avatar = TestBoard::Caller("AVA TAR");
  avatar.Avatar = true;
  ExitInfoFields plain = TestBoard::Caller("PLAIN JANE");
  plain.Ansi = false;
  auto ava = StartCaller(board, 1, avatar);
  auto jane = StartCaller(board, 2, plain);
  auto ann = StartCaller(board, 7, "ANSI ANN");

  size_t mark = ava->Line.Raw().size();
  ava->Type("/w\r");
  // The 25 rule characters after NAME go out as one AVATAR repeat.
  ASSERT_NE(ava->Line.WaitFor("ND\xBF"), npos) << Escaped(ava->Line.Raw().substr(mark));
  std::string raw = ava->Line.Raw().substr(mark);
  EXPECT_NE(raw.find("NAME\xC4\x19\xC4\x18\xC2"), npos) << Escaped(raw);

  size_t janeMark = jane->Line.Mark();
  jane->Type("/w\r");
  EXPECT_TRUE(jane->Line.WaitForInOrder(
      {"+LN+-NAME-------------------------+-BAUD-+-CITY--------------+LOCATION---+ND+\r\n",
       "|01|AVA TAR                       |2400  |Springfield        |Channel[1] |  |\r\n",
       "|02|PLAIN JANE", "|07|ANSI ANN",
       "+--+------------------------------+------+-------------------+-----------+--+\r\n"},
      janeMark))
      << jane->Line.Text().substr(janeMark);
  for (char c : jane->Line.Raw()) EXPECT_LT(static_cast<unsigned char>(c), 128u);

  size_t annMark = ann->Line.Mark();
  ann->Type("/w\r");
  EXPECT_NE(ann->Line.WaitFor("\xB3"
                              "07\xB3"
                              "ANSI ANN",
                              annMark),
            npos);
  for (auto* node : {ava.get(), jane.get(), ann.get()}) EXPECT_EQ(node->Quit(), 0);
}

TEST(Commands, DisplayFileStoppedByS) {
  TestBoard board;
  std::string help;
  for (int i = 1; i <= 2000; ++i) help += "help line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(WriteTextFile(board.NodeDir(1) + "/chathelp.asc", help));
  auto node = StartCaller(board, 1, "ANN");
  Node& ann = *node;
  if (HasFailure()) return;
  size_t mark = ann.Line.Mark();
  // The x waits before the first line and is dropped; the S stops the show at the next.
  ann.Type("/h\rxS");
  ASSERT_NE(ann.Line.WaitFor("help line 1\r\n", mark), npos);
  ann.Type("after\r");
  // The show is over before a later line is read.
  ASSERT_TRUE(ann.WaitCaughtUp());
  std::string shown = ann.Line.Text().substr(mark);
  EXPECT_EQ(shown.find("help line 2"), npos) << shown.substr(0, 400);
  EXPECT_EQ(shown.find("xS"), npos);
  EXPECT_NE(shown.find("after"), npos);
  // Without a key the whole file comes, and the built-in help never does.
  mark = ann.Line.Mark();
  ann.Type("/?\r");
  EXPECT_NE(ann.Line.WaitFor("help line 2000\r\n", mark), npos);
  EXPECT_EQ(ann.Line.Text().find("/HELP  Help"), npos);
  EXPECT_EQ(ann.Quit(), 0);
}

}  // namespace
}  // namespace tvx::e2e
