/*
 * Checks channel topics against a real file in the fixture's chat directory, where channel n's
 * fixed-size record sits at position n-1 and a write leaves all 99 records in place. Tests go
 * through the read and write functions, then look at the raw file for what those cannot show, such
 * as its size, kind and owner. Writes report trouble as text, with an empty string for success,
 * while a read that finds nothing usable just gives an empty topic.
 */
#include "exchange/channel_topics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/unit/exchange/exchange_fixture.h"

namespace tvx {
namespace {

class ChannelTopicsTest : public BoardFixture {
 protected:
  std::string Path() const { return TopicsPathIn(self_.ChatDirectory); }
  ChannelTopic Topic(const std::string& text, const std::string& by = "ANN LEE") {
    ChannelTopic t;
    t.Text = text;
    t.SetBy = by;
    return t;
  }
};

TEST_F(ChannelTopicsTest, SetReadAndClearedPerChannel) {
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 1).Text, "");  // no file yet
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 1, Topic("Retro games")), "");
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 99, Topic("Last one", "BOB")), "");
  EXPECT_EQ(ReadFile(Path()).size(), 99 * ChannelTopic::kSize);
  // The array counts from 0, so channel 99 is all[98] and the untouched channel 2 is all[1].
  ChannelTopics all = ReadChannelTopics(self_.ChatDirectory);
  EXPECT_EQ(all[0].Text, "Retro games");
  EXPECT_EQ(all[0].SetBy, "ANN LEE");
  EXPECT_EQ(all[98].Text, "Last one");
  EXPECT_EQ(all[1].Text, "");
  // An empty topic is how one is cleared; the other channels' records must survive the rewrite.
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 1, ChannelTopic{}), "");
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 1).Text, "");
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 99).Text, "Last one");
  // Channels outside 1-99 have none and take none.
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 0).Text, "");
  EXPECT_NE(WriteChannelTopic(self_.ChatDirectory, 100, Topic("x")), "");
}

// A short or torn file keeps its whole records and is written back whole.
TEST_F(ChannelTopicsTest, ShortAndTornFilesKeepTheirWholeRecords) {
  std::string bytes;
  for (const char* text : {"one", "two"}) {
    auto r = Topic(text).Encode();
    bytes.append(r.begin(), r.end());
  }
  // The torn bytes lie where channel 3's record would start. They must read as no topic, and must
  // still do so after the write to channel 5 has filled the file up to 99 records.
  WriteFile(Path(), bytes + "\x05torn");
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 2).Text, "two");
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 3).Text, "");
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 5, Topic("five")), "");
  EXPECT_EQ(ReadFile(Path()).size(), 99 * ChannelTopic::kSize);
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 1).Text, "one");
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 3).Text, "");
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 5).Text, "five");
  // Far too long: cut back to the 99 records.
  WriteFile(Path(), std::string(200000, '\x46'));
  // Byte 0x46 is 70 as a number and F as a character, so a record made of nothing else reads as a
  // text of 70 F's.
  EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 1).Text, std::string(70, '\x46'));
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 1, Topic("mended")), "");
  EXPECT_EQ(ReadFile(Path()).size(), 99 * ChannelTopic::kSize);
}

// What stands in the file's place that is not the door's own is never read nor written
// through: reading shows no topic, writing lays the file anew.
TEST_F(ChannelTopicsTest, WhatIsNotTheDoorsOwnIsRefusedAndLaidAnew) {
  const std::string victim = ChatDir("victim.txt");
  // A well-formed record for channel 1: if the planted file were read through, "planted" would
  // show up, so an empty topic proves refusal and not a failed decode.
  auto topicAt1 = [this] {
    auto r = Topic("planted").Encode();
    return std::string(r.begin(), r.end());
  };
  struct Case {
    const char* Name;
    // Returns false when the case cannot be set up, and the loop then skips it.
    std::function<bool()> Plant;
  };
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"link",
       [&] {
         WriteFile(victim, topicAt1());
         std::filesystem::create_symlink(victim, Path());
         return true;
       }},
      {"fifo", [&] { return mkfifo(Path().c_str(), 0600) == 0; }},
      {"hard link",
       [&] {
         WriteFile(victim, topicAt1());
         std::filesystem::create_hard_link(victim, Path());
         return true;
       }},
      {"another user's file",
       [&] {
         if (!root) return false;
         WriteFile(Path(), topicAt1());
         return chown(Path().c_str(), 4321, 4321) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removes a link itself, not its target. The name must be free, since creating a link over an
    // existing one throws.
    std::filesystem::remove(Path());
    std::filesystem::remove(victim);
    if (!c.Plant()) continue;  // another user's file needs root
    EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 1).Text, "");
    // Writes channel 2 so that channel 1 stays a witness: it must still be empty afterwards,
    // showing that the new file took over nothing from the planted one.
    ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 2, Topic("mine")), "");
    struct stat st {};
    ASSERT_EQ(lstat(Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 1).Text, "");
    EXPECT_EQ(ReadChannelTopic(self_.ChatDirectory, 2).Text, "mine");
    // Just the two link cases create a victim; its bytes must be unchanged, as a write through
    // either link would have altered them.
    if (std::filesystem::exists(victim)) {
      EXPECT_EQ(ReadFile(victim), topicAt1());
    }
  }
}

}  // namespace
}  // namespace tvx
