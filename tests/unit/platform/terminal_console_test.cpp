/*
 * Runs the console against a pseudo-terminal pair, with the test on the master side typing bytes
 * and reading what is drawn. The console opens the slave side by its path, and the slave's
 * terminal settings show whether it has taken the terminal or given it back. The fixture sets TERM
 * first, then opens the pair and makes the console, so each of its tests starts with a working
 * screen. The remaining tests check the row mapping without a terminal, the restoring of settings
 * at process exit, and which screen is chosen, a PollFd of -1 meaning none.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/pc_screen.h"
#include "pty_pair.h"

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

// Changes a variable for one scope and puts the earlier state back at its end; a null value unsets
// it. The name is kept as a pointer, so it must outlive the object, as the string literals used
// here do.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    // Copied before the change below, because setenv may invalidate the pointer that getenv
    // returned.
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Tells a variable that was unset from one set to an empty text, which old_ alone could not.
  bool had_ = false;
  std::string old_;
};

// True only with both line editing and echo on; a descriptor whose settings cannot be read counts
// as not cooked.
bool Cooked(int fd) {
  termios tio{};
  return tcgetattr(fd, &tio) == 0 && (tio.c_lflag & ICANON) && (tio.c_lflag & ECHO);
}

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open(25, 80));
    console_ = MakeTerminalConsole(pty_.SlavePath);
    // A fatal failure here keeps the test body from running against a console without a screen.
    ASSERT_GE(console_->PollFd(), 0) << "fell back to no screen";
    pty_.DrainMaster();  // the terminal's set-up strings
  }

  // Keys as the console delivers them, waiting a little for the bytes to arrive.
  std::vector<int> KeysAfter(const std::string& typed, size_t count) {
    pty_.WriteMaster(typed);
    std::vector<int> keys;
    // The deadline turns missing keys into a short list that fails the comparison, instead of a
    // hang.
    auto until = Clock::now() + std::chrono::seconds(2);
    while (keys.size() < count && Clock::now() < until) {
      if (console_->KeyWaiting()) {
        keys.push_back(console_->ReadKey());
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return keys;
  }

  // Members are built in this order and destroyed in reverse: TERM is set before SetUp makes the
  // console, and the console goes while the pair is still there.
  EnvVar term_{"TERM", "xterm"};
  PtyPair pty_;
  std::unique_ptr<Console> console_;
};

TEST(ModelRowsOnTerminal, StatusRowsAtTheBottomAndTheCursorInView) {
  auto range = [](int from, int to) {
    std::vector<int> rows;
    for (int r = from; r <= to; ++r) rows.push_back(r);
    return rows;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* What;
    int WindowBottom, CursorRow, TerminalRows;
    std::vector<int> Shown;
  };
  // Shown lists the model row for each terminal row from the top, 0 being a row that shows none.
  // In "much shorter", rows 24 and 25 take two of the ten terminal rows, and the eight left show 5
  // to 12, ending at the cursor. A window reaching row 25 leaves no status rows to keep.
  const Case cases[] = {
      {"as tall as the PC's", 23, 5, 25, range(1, 25)},
      {"one row short, cursor at the top", 23, 1, 24, join(range(1, 22), {24, 25})},
      {"one row short, cursor at the bottom", 23, 23, 24, join(range(2, 23), {24, 25})},
      {"much shorter", 23, 12, 10, join(range(5, 12), {24, 25})},
      {"taller", 23, 23, 28, join(join(range(1, 23), {0, 0, 0}), {24, 25})},
      {"no status rows below a full window", 25, 25, 24, range(2, 25)},
      {"a full window on a taller terminal", 25, 1, 26, join(range(1, 25), {0})},
  };
  for (const Case& c : cases) {
    PcScreen screen;
    screen.SetWindow(1, 1, 80, c.WindowBottom);
    screen.GotoXY(1, c.CursorRow);
    EXPECT_EQ(ModelRowsOnTerminal(c.TerminalRows, screen), c.Shown) << c.What;
  }
}

TEST_F(TerminalConsoleTest, DrawsTheModelAsUtf8Glyphs) {
  PcScreen screen;
  screen.GotoXY(3, 2);
  screen.Write("Q");
  screen.Write(static_cast<uint8_t>(0xB3));
  screen.Write(static_cast<uint8_t>(0xFE));
  console_->Refresh(screen);
  // The PC bytes B3 and FE must arrive as the UTF-8 for U+2502 and U+25A0, directly after the Q.
  std::string drawn = pty_.ReadMasterUntil("Q\xE2\x94\x82\xE2\x96\xA0");
  EXPECT_NE(drawn.find("Q\xE2\x94\x82\xE2\x96\xA0"), std::string::npos) << drawn;

  // Unchanged model: nothing more goes to the terminal.
  pty_.DrainMaster();
  console_->Refresh(screen);
  EXPECT_EQ(pty_.DrainMaster(), "");
}

TEST_F(TerminalConsoleTest, ControlCodesFromOtherNodesShowAsGlyphs) {
  PcScreen screen;
  // Stored straight into the cells, as another node's text could be.
  screen.VideoWrite(1, 24, 0x70, std::string("a\x1b[2Jb\x01", 7));
  console_->Refresh(screen);
  std::string drawn = pty_.ReadMasterUntil("a\xE2\x86\x90[2Jb\xE2\x98\xBA");
  EXPECT_NE(drawn.find("a\xE2\x86\x90[2Jb\xE2\x98\xBA"), std::string::npos) << drawn;
  // The trailing b ties this search to the stored text, so a clear-screen sent by the console
  // itself is not mistaken for it.
  EXPECT_EQ(drawn.find("\x1b[2Jb"), std::string::npos);
}

TEST_F(TerminalConsoleTest, KeysBecomePcKeyCodes) {
  // A key without a character arrives as two values, 0 and then its scan code: 45 for Alt-X, 72
  // for cursor up, 59 for F1.
  EXPECT_EQ(KeysAfter("\x1bx", 2), (std::vector<int>{0, 45}));
  EXPECT_EQ(KeysAfter("\x1b[A", 2), (std::vector<int>{0, 72}));
  EXPECT_EQ(KeysAfter("\x1bOP", 2), (std::vector<int>{0, 59}));
  EXPECT_EQ(KeysAfter("hi\r", 3), (std::vector<int>{'h', 'i', 13}));
  // UTF-8 typed at the terminal arrives as the PC's character.
  EXPECT_EQ(KeysAfter("\xC3\xA9", 1), (std::vector<int>{0x82}));
  // Two typed characters give four keys, as ø becomes its nearest letter and the euro sign is
  // spelled out.
  EXPECT_EQ(KeysAfter("\xC3\xB8\xE2\x82\xAC", 4), (std::vector<int>{'o', 'E', 'U', 'R'}));
  // A lone ESC is the ESC key once the escape timeout has passed.
  EXPECT_EQ(KeysAfter("\x1b", 1), (std::vector<int>{27}));
  EXPECT_FALSE(console_->KeyWaiting());
  // With nothing waiting, ReadKey answers -1 rather than blocking.
  EXPECT_EQ(console_->ReadKey(), -1);
}

TEST_F(TerminalConsoleTest, SuspendGivesTheTerminalBackAndResumeRedraws) {
  PcScreen screen;
  screen.Write("Z");
  console_->Refresh(screen);
  pty_.ReadMasterUntil("Z");
  EXPECT_FALSE(Cooked(pty_.Slave));
  console_->Suspend();
  EXPECT_TRUE(Cooked(pty_.Slave));
  // Empties the master side, so that a Z found below can only have been drawn after the suspend.
  pty_.DrainMaster();
  console_->Resume();
  EXPECT_FALSE(Cooked(pty_.Slave));
  // The model is unchanged, which would normally send nothing; the Z shows that resuming makes the
  // console draw it again.
  console_->Refresh(screen);
  EXPECT_NE(pty_.ReadMasterUntil("Z").find('Z'), std::string::npos);
}

TEST_F(TerminalConsoleTest, BeepRingsTheTerminalBell) {
  console_->Beep();
  EXPECT_NE(pty_.ReadMasterUntil("\a").find('\a'), std::string::npos);
}

TEST_F(TerminalConsoleTest, VanishedTerminalIsNoScreenNotABusyWait) {
  pty_.CloseMaster();
  PcScreen screen;
  screen.Write("after");
  console_->Refresh(screen);
  EXPECT_FALSE(console_->KeyWaiting());
  EXPECT_EQ(console_->ReadKey(), -1);
  // A hung-up descriptor would wake every wait at once.
  EXPECT_EQ(console_->PollFd(), -1);
}

TEST_F(TerminalConsoleTest, TerminalIsRestoredWhenTheConsoleGoes) {
  EXPECT_FALSE(Cooked(pty_.Slave));
  console_.reset();
  // The settings belong to the terminal and not to one descriptor, so the pair's own slave
  // descriptor shows what the console left behind.
  EXPECT_TRUE(Cooked(pty_.Slave));
}

TEST(TerminalConsoleExitTest, ExitWithoutDestructorsStillRestoresTheTerminal) {
  EnvVar term("TERM", "xterm");
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit status, since a failed expectation in it would not reach
  // the parent: 10 means no screen, 11 a terminal still cooked. Those early ends use _exit, which
  // skips the exit handlers.
  if (pid == 0) {
    std::unique_ptr<Console> console = MakeTerminalConsole(pty.SlavePath);
    if (console->PollFd() < 0) _exit(10);
    if (Cooked(pty.Slave)) _exit(11);
    // Kept alive on purpose: only the exit handler can put the terminal right.
    static Console* kept = console.release();
    (void)kept;
    // Runs the exit handlers but destroys no locals, and the console is now held by a plain
    // pointer that nothing deletes.
    std::exit(0);
  }
  std::string output;
  int status = 0;
  // Drained meanwhile, so the child never waits on a full terminal.
  while (waitpid(pid, &status, WNOHANG) == 0) output += pty.ReadMaster(20, 100);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Cooked(pty.Slave));
}

TEST(ConsoleChoiceTest, EnvironmentPicksTheScreen) {
  EnvVar term("TERM", "xterm");
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  EXPECT_EQ(MakeConsole("none", false)->PollFd(), -1);
  // A named device is used even when the caller is on standard input and output. Each temporary
  // console is destroyed at the end of its statement, before the next one is made.
  EXPECT_GE(MakeConsole(pty.SlavePath, true)->PollFd(), 0);
  // A device that is not there: no screen, no crash.
  EXPECT_EQ(MakeConsole("/nonexistent/tty", false)->PollFd(), -1);
  // The caller is on standard input/output: never the local screen.
  EXPECT_EQ(MakeConsole("", true)->PollFd(), -1);
}

TEST(ConsoleChoiceTest, UnknownTerminalTypeFallsBackToNoScreen) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  {
    // The inner scope puts TERM back before the next block changes it again.
    EnvVar term("TERM", "no-such-terminal-type");
    std::unique_ptr<Console> console = MakeTerminalConsole(pty.SlavePath);
    EXPECT_EQ(console->PollFd(), -1);
    EXPECT_FALSE(console->KeyWaiting());
  }
  {
    // No TERM at all: a common type is assumed.
    EnvVar term("TERM", nullptr);
    EXPECT_GE(MakeTerminalConsole(pty.SlavePath)->PollFd(), 0);
  }
}

TEST(ConsoleChoiceTest, NullConsoleHasNoKeys) {
  std::unique_ptr<Console> console = MakeNullConsole();
  PcScreen screen;
  console->Refresh(screen);
  console->Beep();
  console->Suspend();
  console->Resume();
  EXPECT_FALSE(console->KeyWaiting());
  EXPECT_EQ(console->ReadKey(), -1);
  EXPECT_EQ(console->PollFd(), -1);
}

}  // namespace
}  // namespace tvx
