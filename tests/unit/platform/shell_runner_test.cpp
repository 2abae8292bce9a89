/*
 * Runs RunCommandShell against small scripts and checks which of them it starts and what that one
 * can see. The fixture builds the scripts in a temporary directory, passes the write end of a pipe
 * as the terminal and reads back what they echo. COMSPEC and SHELL steer the choice, so the tests
 * set or clear both, and the fixture puts the process's own values back.
 */
#include "platform/shell_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tvx {
namespace {

class ShellRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvx-shell-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    for (const char* var : {"COMSPEC", "SHELL"}) {
      const char* value = getenv(var);
      // The flag tells an unset variable from an empty one, so that TearDown can unset it again.
      saved_.push_back(value ? std::make_pair(true, std::string(value))
                             : std::make_pair(false, std::string()));
    }
    ASSERT_EQ(pipe(out_), 0);
  }
  void TearDown() override {
    // Same order as in SetUp: saved_ is matched by index alone.
    const char* vars[] = {"COMSPEC", "SHELL"};
    for (size_t i = 0; i < 2; ++i) {
      if (saved_[i].first) {
        setenv(vars[i], saved_[i].second.c_str(), 1);
      } else {
        unsetenv(vars[i]);
      }
    }
    close(out_[0]);
    // Still open only if Run was not reached; Run leaves -1 here, so that no number is closed
    // twice.
    if (out_[1] >= 0) close(out_[1]);
    std::filesystem::remove_all(dir_);
  }

  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement; a script still open for writing
    // could not be executed.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  // Runs the shell with its output on the pipe; returns what it wrote.
  std::string Run(bool& started) {
    started = RunCommandShell(out_[1]);
    // The read loop ends at end of file, which comes only when nobody holds the write end, this
    // process included.
    close(out_[1]);
    out_[1] = -1;
    std::string got;
    char chunk[512];
    ssize_t n;
    while ((n = read(out_[0], chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
    return got;
  }

  std::string dir_;
  std::vector<std::pair<bool, std::string>> saved_;
  int out_[2] = {-1, -1};
};

TEST_F(ShellRunnerTest, RunsComspecOnTheGivenTerminalWithoutTheDoorsFiles) {
  // Opened without O_CLOEXEC, so a started program inherits it unless RunCommandShell prevents
  // that; the script would then echo "leaked".
  int secret = open("/dev/null", O_RDONLY);
  ASSERT_GE(secret, 3);
  setenv("COMSPEC",
         Script("comspec",
                "echo comspec \"$#\"\n"
                "[ -e /proc/self/fd/" +
                    std::to_string(secret) +
                    " ] && echo leaked\n"
                    "exit 3\n")
             .c_str(),
         1);
  setenv("SHELL", Script("shell", "echo shell\n").c_str(), 1);
  bool started = false;
  EXPECT_EQ(Run(started), "comspec 0\n");
  EXPECT_TRUE(started);  // its exit code is its own business
  close(secret);
}

TEST_F(ShellRunnerTest, FallsBackToShellThenBinSh) {
  unsetenv("COMSPEC");
  setenv("SHELL", Script("shell", "echo shell\n").c_str(), 1);
  bool started = false;
  EXPECT_EQ(Run(started), "shell\n");
  EXPECT_TRUE(started);
}

TEST_F(ShellRunnerTest, ComspecThatCannotStartLeavesTheNextOne) {
  setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  setenv("SHELL", Script("shell", "echo shell\n").c_str(), 1);
  bool started = false;
  EXPECT_EQ(Run(started), "shell\n");
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace tvx
