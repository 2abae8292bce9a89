// CHANnn.HST as the senders keep it: bounded, and never through what stands in its place.
#include "exchange/channel_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tvx {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty temporary directory, so channel 1's file does not exist until the
// test writes it.
class ChannelHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place with the name it picked, so this has to be a writable
    // array and not a pointer to a literal. It returns no trailing slash, which is added below
    // because the path is built by appending to the directory.
    char name[] = "/tmp/tvx-history-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = std::string(name) + "/";
    path_ = HistoryPathIn(dir_, 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static HistoryLine Line(int n) {
    HistoryLine line;
    line.FromNode = 3;
    line.FromName = "ANN";
    line.Text = "line " + std::to_string(n);
    return line;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string dir_, path_;
};

TEST_F(ChannelHistoryTest, KeepsTheLastLinesWithinItsBound) {
  EXPECT_EQ(HistoryPathIn("/c/", 7), "/c/CHAN07.HST");
  EXPECT_TRUE(ReadHistory(path_, 10).empty());
  // Far more lines than are kept, so trimming has to happen along the way. With M for
  // kHistoryLinesMax, the numbers run from 1 to 3M+7 and the last M of them start at 2M+8, which
  // is what front() must hold.
  for (int n = 1; n <= 3 * kHistoryLinesMax + 7; ++n)
    ASSERT_EQ(KeepHistoryLine(path_, Line(n)), "");
  // Two separate bounds: the file stays within kHistoryTrimRecords whole records, while a read
  // returns no more than kHistoryLinesMax even when asked for 20 more.
  const auto size = static_cast<int64_t>(fs::file_size(path_));
  EXPECT_EQ(size % static_cast<int64_t>(HistoryLine::kSize), 0);
  EXPECT_LE(size, kHistoryTrimRecords * static_cast<int64_t>(HistoryLine::kSize));
  const auto all = ReadHistory(path_, kHistoryLinesMax + 20);
  ASSERT_EQ(all.size(), static_cast<size_t>(kHistoryLinesMax));
  EXPECT_EQ(all.front().Text, "line " + std::to_string(2 * kHistoryLinesMax + 8));
  EXPECT_EQ(all.back().Text, "line " + std::to_string(3 * kHistoryLinesMax + 7));
  // A smaller count takes the newest lines but still returns them oldest first, so last[0] is the
  // line before the newest.
  const auto last = ReadHistory(path_, 2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].Text, "line " + std::to_string(3 * kHistoryLinesMax + 6));
  EXPECT_TRUE(ReadHistory(path_, 0).empty());
  EXPECT_EQ(ClearHistory(path_), "");
  EXPECT_FALSE(fs::exists(path_));
  // Clearing a file that is already gone counts as success; an empty string means no error.
  EXPECT_EQ(ClearHistory(path_), "");
}

// Zero is a valid count and is kept, whereas empty, negative or non-numeric text falls back to the
// default. Too large a number is cut to the maximum instead.
TEST(HistoryLinesTest, SettingTextReadsAsACountWithinBounds) {
  const struct {
    const char* Text;
    int Lines;
  } cases[] = {{"", kHistoryLinesDefault},
               {"0", 0},
               {"3", 3},
               {" 12", 12},
               {"999", kHistoryLinesMax},
               {"-4", kHistoryLinesDefault},
               {"ten", kHistoryLinesDefault}};
  for (const auto& c : cases) EXPECT_EQ(HistoryLinesFromText(c.Text), c.Lines) << c.Text;
}

// What stands in the file's place: nothing is read through it, and a sender lays the
// file anew without touching what it pointed at.
TEST_F(ChannelHistoryTest, HostileFilesAreRefusedAndLaidAnew) {
  const std::string victim = dir_ + "victim";
  // Exactly one record long, so its length alone cannot be why a link to it is refused.
  const std::string victimBytes(HistoryLine::kSize, 'v');
  const auto one = Line(1).Encode();
  const std::string record(one.begin(), one.end());
  struct Case {
    const char* Name;
    std::function<void(const std::string&)> Plant;
  } cases[] = {
      {"short", [](const std::string& p) { Write(p, "abc"); }},
      {"torn tail", [&](const std::string& p) { Write(p, record + "xy"); }},
      {"link", [&](const std::string& p) { fs::create_symlink(victim, p); }},
      {"dangling link", [&](const std::string& p) { fs::create_symlink(dir_ + "none", p); }},
      {"second name", [&](const std::string& p) { fs::create_hard_link(victim, p); }},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write(victim, victimBytes);
    fs::remove(path_);
    c.Plant(path_);
    // The torn file starts with a whole, valid record, yet nothing of it is shown. For the FIFO,
    // returning at all matters: a plain blocking open would wait for a writer.
    EXPECT_TRUE(ReadHistory(path_, 10).empty());
    EXPECT_EQ(KeepHistoryLine(path_, Line(2)), "");
    // lstat looks at the name itself; stat would follow a surviving link and report the victim as
    // a regular file.
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    const auto lines = ReadHistory(path_, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "line 2");
    EXPECT_EQ(Read(victim), victimBytes);
  }
  // Records that are no lines are left out, the rest shown.
  HistoryLine stray = Line(3);
  // The write accepts node 200 and the read skips it, so the count stays at the one line left by
  // the last round.
  stray.FromNode = 200;
  ASSERT_EQ(KeepHistoryLine(path_, stray), "");
  EXPECT_EQ(ReadHistory(path_, 10).size(), 1u);
}

TEST_F(ChannelHistoryTest, AnotherUsersFileIsNotReadAndIsLaidAnew) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
  ASSERT_EQ(KeepHistoryLine(path_, Line(1)), "");
  // The record itself is valid, so only its owner can make the next read come back empty.
  ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
  EXPECT_TRUE(ReadHistory(path_, 10).empty());
  EXPECT_EQ(KeepHistoryLine(path_, Line(2)), "");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  const auto lines = ReadHistory(path_, 10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "line 2");
}

}  // namespace
}  // namespace tvx
