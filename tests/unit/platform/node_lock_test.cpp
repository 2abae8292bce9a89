#include "platform/node_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/support/kernel_waits.h"
#include "tests/unit/platform/forked_child.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

class NodeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvx-lock-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    path_ = dir_ + "/NODE03.RUN";
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // (held, exists) as a probe sees the file.
  std::pair<bool, bool> Probe() const {
    bool exists = false;
    bool held = LockHeldElsewhere(path_, exists);
    return {held, exists};
  }

  // A child process that holds the lock until it is killed; false when it never got it.
  bool StartHolder(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != fds[1]) close(fd);
      NodeLock lock;
      char taken = lock.Hold(path_) == LockOutcome::Taken ? 'y' : 'n';
      if (write(fds[1], &taken, 1) != 1) _exit(2);
      for (;;) pause();
    }
    close(fds[1]);
    if (pid < 0) return false;
    children_.push_back(pid);
    char taken = 0;
    bool ok = read(fds[0], &taken, 1) == 1 && taken == 'y';
    close(fds[0]);
    return ok;
  }

  std::string dir_;
  std::string path_;
  std::vector<pid_t> children_;
};

TEST_F(NodeLockTest, HoldCreatesTheFileWhichStaysAfterRelease) {
  EXPECT_EQ(Probe(), std::make_pair(false, false));
  NodeLock lock;
  ASSERT_EQ(lock.Hold(path_), LockOutcome::Taken) << lock.FailureText();
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(Probe(), std::make_pair(true, true));
  // A second claim from this very process is refused too: each open has its own lock.
  NodeLock again;
  EXPECT_EQ(again.Hold(path_), LockOutcome::HeldElsewhere);
  EXPECT_FALSE(again.IsHeld());

  lock.Release();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(Probe(), std::make_pair(false, true));
  EXPECT_EQ(again.Hold(path_), LockOutcome::Taken);
}

TEST_F(NodeLockTest, KilledHolderLeavesTheFileFree) {
  pid_t pid = -1;
  ASSERT_TRUE(StartHolder(pid));
  EXPECT_EQ(Probe(), std::make_pair(true, true));
  NodeLock mine;
  EXPECT_EQ(mine.Hold(path_), LockOutcome::HeldElsewhere);
  EXPECT_EQ(mine.HoldShared(path_), LockOutcome::HeldElsewhere);

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  children_.clear();
  EXPECT_EQ(Probe(), std::make_pair(false, true));
  EXPECT_EQ(mine.Hold(path_), LockOutcome::Taken);
}

TEST_F(NodeLockTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
  NodeLock lock;
  ASSERT_EQ(lock.Hold(path_), LockOutcome::Taken);
  // As a shell would be started: every descriptor left as it is, then exec.
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  children_.push_back(pid);
  // The exec has happened once the child's program is no longer this one.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  while (std::chrono::steady_clock::now() < limit && fs::read_symlink(exe).filename() != "sleep")
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  lock.Release();
  EXPECT_EQ(Probe(), std::make_pair(false, true));
}

TEST_F(NodeLockTest, SharedHoldsKeepANodeFromStartingOnlyWhileTheyLast) {
  NodeLock shared;
  EXPECT_EQ(shared.HoldShared(path_), LockOutcome::Missing);
  EXPECT_FALSE(shared.IsHeld());
  {
    NodeLock create;
    ASSERT_EQ(create.Hold(path_), LockOutcome::Taken);
  }

  ASSERT_EQ(shared.HoldShared(path_), LockOutcome::Taken);
  NodeLock second;
  EXPECT_EQ(second.HoldShared(path_), LockOutcome::Taken);
  EXPECT_EQ(Probe(), std::make_pair(false, true));  // shared holds do not say "running"
  second.Release();

  // Another node's look lasts a moment; a start that meets it waits it out. The look
  // ends once the start has been refused once and pauses to try again.
  const pid_t starter = gettid();
  std::thread looker([&] {
    EXPECT_TRUE(WaitUntilAsleep(starter, 10000)) << "the start did not wait";
    shared.Release();
  });
  NodeLock start;
  EXPECT_EQ(start.Hold(path_), LockOutcome::Taken);
  looker.join();
}

TEST_F(NodeLockTest, FailuresNameThePath) {
  NodeLock lock;
  const std::string missing = dir_ + "/no/such/NODE01.RUN";
  EXPECT_EQ(lock.Hold(missing), LockOutcome::Failed);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(lock.FailureText(), missing + ": No such file or directory");
  bool exists = true;
  EXPECT_FALSE(LockHeldElsewhere(missing, exists));
  EXPECT_FALSE(exists);
}

enum class Planted { Fifo, DanglingLink, LinkToHeldFile, EmptyDirectory };

// Only a regular file at the path is a run lock file. Whatever else stands there is no
// lock file to a probe, which never blocks on it (a FIFO would hold an open for good) and
// never follows a link; the node's own hold puts a regular file in its place and never
// creates anything through a link.
TEST_F(NodeLockTest, NothingButARegularFileIsALockFile) {
  const struct {
    const char* Name;
    Planted What;
  } cases[] = {{"FIFO", Planted::Fifo},
               {"dangling link", Planted::DanglingLink},
               {"link to a held file", Planted::LinkToHeldFile},
               {"empty directory", Planted::EmptyDirectory}};
  const std::string target = dir_ + "/elsewhere";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(path_);
    fs::remove_all(target);
    NodeLock other;
    switch (c.What) {
      case Planted::Fifo: ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); break;
      case Planted::DanglingLink: fs::create_symlink(target, path_); break;
      case Planted::LinkToHeldFile:
        ASSERT_EQ(other.Hold(target), LockOutcome::Taken);
        fs::create_symlink(target, path_);
        break;
      case Planted::EmptyDirectory: fs::create_directory(path_); break;
    }
    // 1: held, 2: there, 4: a shared hold found something to take.
    Child probe([&] {
      bool exists = true;
      const bool held = LockHeldElsewhere(path_, exists);
      NodeLock shared;
      const LockOutcome outcome = shared.HoldShared(path_);
      return (held ? 1 : 0) | (exists ? 2 : 0) | (outcome != LockOutcome::Missing ? 4 : 0);
    });
    EXPECT_EQ(probe.ResultWithin(5000), 0);
    EXPECT_EQ(fs::exists(target), c.What == Planted::LinkToHeldFile) << "made through the link";

    NodeLock own;
    ASSERT_EQ(own.Hold(path_), LockOutcome::Taken) << own.FailureText();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_EQ(fs::exists(target), c.What == Planted::LinkToHeldFile);
    EXPECT_EQ(Probe(), std::make_pair(true, true));
  }
}

enum class Change { Removed, Fifo, Link, FreeFile };

// A run lock file taken from under its holder is laid again by the next look, so the
// number stays taken: a second start is refused and a probe calls the node running.
TEST_F(NodeLockTest, KeepLaysARemovedOrReplacedFileAgain) {
  const struct {
    const char* Name;
    Change What;
  } cases[] = {{"removed", Change::Removed},
               {"a FIFO in its place", Change::Fifo},
               {"a link in its place", Change::Link},
               {"a file nobody holds in its place", Change::FreeFile}};
  const std::string victim = dir_ + "/victim";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(path_);
    std::ofstream(victim) << "keep me";
    NodeLock own;
    ASSERT_EQ(own.Hold(path_), LockOutcome::Taken);
    EXPECT_TRUE(own.Keep());  // nothing changed: nothing to do
    fs::remove(path_);
    switch (c.What) {
      case Change::Removed: break;
      case Change::Fifo: ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); break;
      case Change::Link: fs::create_symlink(victim, path_); break;
      case Change::FreeFile: std::ofstream(path_) << ""; break;
    }
    NodeLock second;
    ASSERT_TRUE(own.Keep()) << own.FailureText();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_EQ(Probe(), std::make_pair(true, true));
    EXPECT_EQ(second.Hold(path_), LockOutcome::HeldElsewhere);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  }
  // Taken by another start meanwhile: that one holds the number now, and this stays as is.
  NodeLock own;
  ASSERT_EQ(own.Hold(path_), LockOutcome::Taken);
  fs::remove(path_);
  NodeLock second;
  ASSERT_EQ(second.Hold(path_), LockOutcome::Taken);
  EXPECT_FALSE(own.Keep());
  EXPECT_TRUE(own.IsHeld());
  EXPECT_TRUE(second.IsHeld());
}

// A run's note is what a dead node's finder reads, laid again with the file.
TEST_F(NodeLockTest, ANoteIsReadByWhoFindsTheNodeDeadAndIsLaidAgainWithTheFile) {
  auto fileText = [this] {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<uint8_t> line = {'b', 'o', 'a', 'r', 'd'};
  {
    NodeLock run;
    ASSERT_EQ(run.Hold(path_), LockOutcome::Taken);
    EXPECT_TRUE(run.ReadNote().empty());
    run.Note(std::vector<uint8_t>(20, 'x'));
    run.Note(line);  // a shorter note leaves nothing of the longer one
    EXPECT_EQ(run.ReadNote(), line);
    fs::remove(path_);
    ASSERT_TRUE(run.Keep()) << run.FailureText();
    EXPECT_EQ(fileText(), "board");
  }
  NodeLock finder;
  ASSERT_EQ(finder.HoldShared(path_), LockOutcome::Taken);
  EXPECT_EQ(finder.ReadNote(), line);
}

}  // namespace
}  // namespace tvx
