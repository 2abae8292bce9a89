#include "platform/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/shared_file.h"
#include "platform/wait_input.h"

namespace tvx {
namespace {

void Append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

class FileWatchTest : public ::testing::Test {
 protected:
  FileWatchTest() {
    char tmpl[] = "/tmp/tvx-watch-XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
  }
  ~FileWatchTest() override {
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
  }
  std::string dir;
};

TEST_F(FileWatchTest, ReportsTheWatchedNamesThatChanged) {
  using Step = std::function<void(const std::string&)>;
  const Step none = [](const std::string&) {};
  struct Case {
    const char* what;
    Step before;  // done before the watch begins
    Step act;
    uint32_t expected;  // bit 0: NODE03.MSG, bit 1: NODE03.RA
  };
  const Case cases[] = {
      {"nothing happens", none, none, 0},
      {"a sender appends", none, [](const std::string& d) { Append(d + "NODE03.MSG", "x"); }, 1},
      {"another node's mailbox", none, [](const std::string& d) { Append(d + "NODE04.MSG", "x"); },
       0},
      {"the BBS writes in lower case", none,
       [](const std::string& d) { Append(d + "node03.ra", "x"); }, 2},
      {"moved in", [](const std::string& d) { Append(d + "new.tmp", "x"); },
       [](const std::string& d) {
         ASSERT_EQ(rename((d + "new.tmp").c_str(), (d + "NODE03.RA").c_str()), 0);
       },
       2},
      {"both", none,
       [](const std::string& d) {
         Append(d + "NODE03.RA", "x");
         Append(d + "NODE03.MSG", "x");
       },
       3},
      // The owner's own drain: moved away while open, read, removed. Waking for it would
      // make the owner drain again and again.
      {"the owner drains", [](const std::string& d) { Append(d + "NODE03.MSG", "x"); },
       [](const std::string& d) {
         int fd = open((d + "NODE03.MSG").c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(rename((d + "NODE03.MSG").c_str(), (d + "NODE03.MS$").c_str()), 0);
         close(fd);
         ASSERT_EQ(unlink((d + "NODE03.MS$").c_str()), 0);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = dir + std::to_string(&c - cases) + "/";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    c.before(sub);
    FileWatch watch;
    ASSERT_EQ(watch.Add(sub + "NODE03.MSG"), 0);
    ASSERT_EQ(watch.Add(sub + "NODE03.RA"), 1);
    ASSERT_TRUE(watch.Working());
    c.act(sub);
    EXPECT_EQ(watch.TakeChanged(), c.expected);
    EXPECT_EQ(watch.TakeChanged(), 0u);  // taken once
  }
}

// Every node of a board watches the one chat directory: the traffic of the others must
// leave the watch quiet, and a mailbox begun again after a drain is followed.
TEST_F(FileWatchTest, WakesForTheOwnFilesAloneAndFollowsANewMailbox) {
  Append(dir + "NODE04.MSG", "x");
  FileWatch watch;
  ASSERT_EQ(watch.Add(dir + "NODE03.MSG"), 0);
  for (int i = 0; i < 20; ++i) Append(dir + "NODE04.MSG", "x");
  EXPECT_EQ(WaitForInput({watch.PollFd()}, 0), 0u);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Append(dir + "NODE03.MSG", "x");  // begun, by a sender
    EXPECT_EQ(watch.TakeChanged(), 1u);
    Append(dir + "NODE03.MSG", "y");  // and written again
    EXPECT_EQ(watch.TakeChanged(), 1u);
    ASSERT_EQ(rename((dir + "NODE03.MSG").c_str(), (dir + "NODE03.MS$").c_str()), 0);
    ASSERT_EQ(unlink((dir + "NODE03.MS$").c_str()), 0);
    EXPECT_EQ(watch.TakeChanged(), 0u);  // the owner's drain
  }
}

// More word than one read takes: the own mailbox's change behind it is still heard.
TEST_F(FileWatchTest, AChangeBehindALongQueueIsHeard) {
  FileWatch watch;
  ASSERT_EQ(watch.Add(dir + "NODE03.MSG"), 0);
  for (int i = 0; i < 400; ++i) Append(dir + "OTHER" + std::to_string(i) + ".TMP", "x");
  Append(dir + "NODE03.MSG", "x");
  EXPECT_EQ(watch.TakeChanged(), 1u);
  EXPECT_EQ(watch.TakeChanged(), 0u);
}

// A kept mailbox: its owner hears of a sender done writing and of the file going, never
// of its own emptying nor of any other name in the directory coming or going.
TEST_F(FileWatchTest, AKeptFileWakesItsOwnerAloneAndTellsOfItsGoing) {
  using Step = std::function<void(const std::string&)>;
  const auto empty = [](const std::string& path) {
    SharedFile file;
    ASSERT_EQ(file.Open(path, FileAccess::Read, FileShare::DenyAll), kDosOk);
    ASSERT_TRUE(file.TruncateUnwritten(0));
  };
  struct Case {
    const char* what;
    Step act;  // on the directory
    uint32_t changed, lost;
  };
  const Case cases[] = {
      {"a sender appends", [](const std::string& d) { Append(d + "NODE03.MSG", "x"); }, 1, 0},
      {"the owner empties it", [&](const std::string& d) { empty(d + "NODE03.MSG"); }, 0, 0},
      {"another node's mailbox comes and goes",
       [](const std::string& d) {
         Append(d + "NODE04.MSG", "x");
         ASSERT_EQ(unlink((d + "NODE04.MSG").c_str()), 0);
       },
       0, 0},
      {"a peer's drain moves and removes its own",
       [](const std::string& d) {
         Append(d + "NODE04.MSG", "x");
         ASSERT_EQ(rename((d + "NODE04.MSG").c_str(), (d + "NODE04.MS$").c_str()), 0);
         ASSERT_EQ(unlink((d + "NODE04.MS$").c_str()), 0);
       },
       0, 0},
      {"removed", [](const std::string& d) { ASSERT_EQ(unlink((d + "NODE03.MSG").c_str()), 0); }, 1,
       1},
      {"moved away to be drained",
       [](const std::string& d) {
         ASSERT_EQ(rename((d + "NODE03.MSG").c_str(), (d + "NODE03.MS$").c_str()), 0);
       },
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = dir + std::to_string(&c - cases) + "/";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    Append(sub + "NODE03.MSG", "old");
    FileWatch watch;
    ASSERT_EQ(watch.AddKept(sub + "NODE03.MSG"), 0);
    c.act(sub);
    EXPECT_EQ(watch.TakeChanged(), c.changed);
    EXPECT_EQ(watch.TakeLost(), c.lost);
    EXPECT_EQ(watch.TakeLost(), 0u);  // told once
  }
}

// Gone and put back, the kept file is followed; the old one, drained elsewhere, is not.
TEST_F(FileWatchTest, AKeptFilePutBackIsWatchedAgain) {
  const std::string path = dir + "NODE03.MSG";
  Append(path, "");
  FileWatch watch;
  ASSERT_EQ(watch.AddKept(path), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(rename(path.c_str(), (dir + "NODE03.MS$").c_str()), 0);
    Append(path, "begun by a sender meanwhile");
    EXPECT_EQ(watch.TakeChanged(), 1u);
    EXPECT_EQ(watch.TakeLost(), 1u);
    ASSERT_TRUE(watch.Rewatch(0));
    Append(dir + "NODE03.MS$", "the drain file written");
    ASSERT_EQ(unlink((dir + "NODE03.MS$").c_str()), 0);
    EXPECT_EQ(watch.TakeChanged(), 0u);
    Append(path, "x");
    EXPECT_EQ(watch.TakeChanged(), 1u);
    EXPECT_EQ(watch.TakeLost(), 0u);
  }
  ASSERT_EQ(unlink(path.c_str()), 0);
  watch.TakeChanged();
  EXPECT_EQ(watch.TakeLost(), 1u);
  EXPECT_FALSE(watch.Rewatch(0)) << "nothing put back";
  // Only a regular file that is there is kept.
  EXPECT_EQ(watch.AddKept(dir + "missing"), -1);
  ASSERT_EQ(symlink((dir + "x").c_str(), (dir + "NODE05.MSG").c_str()), 0);
  EXPECT_EQ(watch.AddKept(dir + "NODE05.MSG"), -1);
}

// Where the file system gives no word of other machines' writes, nothing is watched and
// the owner polls as if there were no watch at all.
TEST_F(FileWatchTest, ANetworkFileSystemIsNotWatched) {
  struct Kind {
    const char* name;
    int64_t type;
    bool word;
  };
  const Kind kinds[] = {
      {"ext4", 0xEF53, true},      {"tmpfs", 0x01021994, true}, {"xfs", 0x58465342, true},
      {"btrfs", 0x9123683E, true}, {"NFS", 0x6969, false},      {"CIFS", 0xFF534D42, false},
      {"SMB2", 0xFE534D42, false}, {"SMB", 0x517B, false},      {"FUSE", 0x65735546, false},
      {"9P", 0x01021997, false},   {"Ceph", 0x00C36400, false},
  };
  for (const Kind& k : kinds) EXPECT_EQ(FileSystemGivesWord(k.type), k.word) << k.name;

  Append(dir + "NODE03.MSG", "");
  std::string asked;
  FileWatch watch([&asked](const std::string& directory) {
    asked = directory;
    return false;
  });
  EXPECT_EQ(watch.AddKept(dir + "NODE03.MSG"), -1);
  EXPECT_EQ(asked, dir);
  EXPECT_EQ(watch.Add(dir + "NODE03.RA"), -1);
  EXPECT_FALSE(watch.Working());
  // The directory the tests run in is a local one.
  FileWatch local;
  EXPECT_EQ(local.AddKept(dir + "NODE03.MSG"), 0);
}

TEST_F(FileWatchTest, AChangeEndsAWait) {
  FileWatch watch;
  ASSERT_EQ(watch.Add(dir + "NODE03.INT"), 0);
  Append(dir + "NODE03.INT", "k");
  // The watch's descriptor named, not the timeout's end.
  EXPECT_EQ(WaitForInput({-1, watch.PollFd()}, 60000), 1u << 1);
  EXPECT_EQ(watch.TakeChanged(), 1u);
}

TEST_F(FileWatchTest, ADirectoryThatCannotBeWatchedLeavesThePolls) {
  FileWatch watch;
  EXPECT_EQ(watch.Add(dir + "missing/NODE03.MSG"), -1);
  EXPECT_EQ(watch.Add(dir), -1);  // no file name
  EXPECT_FALSE(watch.Working());
  EXPECT_EQ(watch.PollFd(), -1);
  Append(dir + "NODE03.MSG", "x");
  EXPECT_EQ(watch.TakeChanged(), 0u);
}

}  // namespace
}  // namespace tvx
