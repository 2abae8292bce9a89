// Channel topics and the list of live channels between real nodes and the sysop's tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

// Callers on nodes and the sysop's command-line tool work on the same board directory, so a topic
// set from one side has to show up on the other. Steps build on each other: the tool's topic is
// read by callers, a caller's topic is then listed and cleared by the tool. A mark taken before
// typing limits a later wait to output that came after it.
constexpr size_t npos = std::string::npos;

// A failed run is recorded without stopping the test, and whatever was printed is still returned
// for the caller to compare.
std::string Tvxboard(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TVXBOARD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_TRUE(RunProgram(argv, &out, kWaitMs)) << out;
  return out;
}

NodeOptions TopicLevel(const char* level) {
  NodeOptions options;
  options.Env = {{"TOLVEX_TOPIC_LEVEL", level}};
  return options;
}

TEST(Topics, SetAtTheLevelShownOnEnteringAndListedWithTheLiveChannels) {
  TestBoard board;
  // The topic goes in as three separate arguments and comes back joined by single spaces.
  EXPECT_EQ(Tvxboard({"topic", board.Dir(), "1", "Welcome", "to", "one"}),
            "channel 1: topic set\n");
  auto ann = StartCaller(board, 1, "ANN", TopicLevel("50"));
  ExitInfoFields low;
  low.UserName = "BOB";
  // Security 10 is below the level of 50 that both nodes are started with, so BOB can read topics
  // but not set them.
  low.Security = 10;
  auto bob = StartCaller(board, 2, low, TopicLevel("50"));
  if (HasFailure()) return;
  // The greeting ends with the topic of the channel the caller starts on.
  EXPECT_TRUE(ann->Line.WaitForInOrder(
      {"Please type /? and return for help.\r\n", "Topic: Welcome to one\r\n"}))
      << ann->Line.Text();
  EXPECT_NE(bob->Line.WaitFor("Topic: Welcome to one"), npos);

  size_t bobMark = bob->Line.Mark();
  bob->Type("/topic mine\r");
  EXPECT_NE(bob->Line.WaitFor("Im sorry. You dont have enough access to set the topic", bobMark),
            npos);
  // Still waiting from the mark before the refused attempt: the sysop's text and name show that
  // "mine" replaced nothing.
  bob->Type("/to\r");
  EXPECT_TRUE(bob->Line.WaitForInOrder({"Topic: Welcome to one\r\n", "Set by Sysop\r\n"}, bobMark));
  bob->Type("/time\r");  // every other /t word is still the time
  EXPECT_NE(bob->Line.WaitFor("Time left [", bobMark), npos);

  size_t annMark = ann->Line.Mark();
  ann->Type("/c,7\r");
  EXPECT_NE(ann->Line.WaitFor("You are now on channel 7", annMark), npos);
  ann->Type("/topic Seven up\r");
  EXPECT_NE(ann->Line.WaitFor("Topic set on channel 7", annMark), npos);
  ASSERT_TRUE(ann->WaitCaughtUp());
  bobMark = bob->Line.Mark();
  bob->Type("/c,7\r");
  EXPECT_TRUE(
      bob->Line.WaitForInOrder({"You are now on channel 7\r\n", "Topic: Seven up\r\n"}, bobMark))
      << bob->Line.Text().substr(bobMark);
  EXPECT_NE(ann->Line.WaitFor("(2:BOB) Entering..", annMark), npos);

  auto cal = StartCaller(board, 3, "CAL");
  if (HasFailure()) return;
  size_t calMark = cal->Line.Mark();
  cal->Type("/rooms\r");
  // ANN and BOB have moved to channel 7 and CAL is on 1 himself, hence one caller and two.
  EXPECT_TRUE(cal->Line.WaitForInOrder(
      {"Channel 1   1 caller   Welcome to one\r\n", "Channel 7   2 callers  Seven up\r\n"},
      calMark))
      << cal->Line.Text().substr(calMark);

  // A channel number without words clears its topic; without a number the tool lists what is left,
  // here channel 1 alone.
  EXPECT_EQ(Tvxboard({"topic", board.Dir(), "7"}), "channel 7: topic cleared\n");
  EXPECT_EQ(Tvxboard({"topic", board.Dir()}), " 1 Welcome to one (Sysop)\n");
  for (auto* node : {ann.get(), bob.get(), cal.get()}) EXPECT_EQ(node->Quit(), 0);
}

// TOPICS.DAT that is a FIFO or a link: the door neither hangs on it nor follows it, shows no
// topic from it, and lays the file anew when a caller sets one.
TEST(Topics, FifoOrLinkInPlaceOfTheTopicsFileIsNeverFollowed) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    TestBoard board;
    // The FIFO or link is put in place before the node starts, so the door meets it from its first
    // look.
    const std::string path = board.ChatDir() + "TOPICS.DAT";
    const std::string victim = board.Dir() + "victim.txt";
    if (fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(WriteTextFile(victim, "\x09planted!!"));
      std::filesystem::create_symlink(victim, path);
    }
    auto ann = StartCaller(board, 1, "ANN");
    if (HasFailure()) return;
    size_t mark = ann->Line.Mark();
    ann->Type("/topic\r");
    EXPECT_NE(ann->Line.WaitFor("No topic is set on channel 1", mark), npos);
    ann->Type("/topic Mine now\r");
    EXPECT_NE(ann->Line.WaitFor("Topic set on channel 1", mark), npos);
    ann->Type("/topic\r");
    EXPECT_NE(ann->Line.WaitFor("Topic: Mine now", mark), npos);
    EXPECT_EQ(ann->Quit(), 0);
    // symlink_status looks at the path itself; a plain status would follow a surviving link to the
    // regular victim file and pass.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    if (!fifo) {
      EXPECT_EQ(ReadTextFile(victim), "\x09planted!!");
    }
    // Searches the whole session, greeting included, not just the replies after the mark.
    EXPECT_EQ(ann->Line.Text().find("planted"), npos);
  }
}

}  // namespace
}  // namespace tvx::e2e
