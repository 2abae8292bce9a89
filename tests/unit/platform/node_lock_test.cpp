#include "platform/node_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

  // Another node's look lasts a moment; a start that meets it waits it out.
  std::thread looker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

}  // namespace
}  // namespace tvx
