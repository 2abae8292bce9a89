#include "platform/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "pty_pair.h"

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the line until a byte is there (the device may need a moment).
bool WaitForChar(SerialLine& line, int ms = 2000) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!line.CharWaiting()) {
    if (Clock::now() >= until) return false;
    pollfd p{line.PollFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return true;
}

bool WaitForCarrierLoss(SerialLine& line, int ms = 2000) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (line.Carrier()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ReadExactly(int fd, size_t n) {
  std::string out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char chunk[4096];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    out.append(chunk, static_cast<size_t>(got));
  }
  return out;
}

class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open());
    // The port number goes where %d stands: /dev/pts/%d with port N is /dev/pts/N.
    std::string prefix = "/dev/pts/";
    ASSERT_EQ(pty_.SlavePath.compare(0, prefix.size(), prefix), 0) << pty_.SlavePath;
    port_ = std::atoi(pty_.SlavePath.c_str() + prefix.size());
    line_ = MakeSerialLine("/dev/pts/%d");
    ASSERT_TRUE(line_->Activate(port_));
    line_->Init(7);
  }

  PtyPair pty_;
  int port_ = -1;
  std::unique_ptr<SerialLine> line_;
};

TEST_F(PtyLineTest, InitMakesTheTerminalRaw8N1AtTheCodedSpeed) {
  termios tio{};
  ASSERT_EQ(tcgetattr(pty_.Slave, &tio), 0);
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(tio.c_oflag & OPOST);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  line_->Init(1);
  ASSERT_EQ(tcgetattr(pty_.Slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B38400));
}

TEST_F(PtyLineTest, BytesTravelBothWays) {
  EXPECT_TRUE(line_->Carrier());
  EXPECT_FALSE(line_->CharWaiting());
  pty_.WriteMaster(std::string("hi\xff\0!", 5));
  ASSERT_TRUE(WaitForChar(*line_));
  std::string got;
  while (got.size() < 5 && WaitForChar(*line_)) got += static_cast<char>(line_->Receive());
  EXPECT_EQ(got, std::string("hi\xff\0!", 5));
  EXPECT_FALSE(line_->CharWaiting());

  line_->Send('O');
  line_->Send('K');
  // Held in the transmit buffer until the flush.
  EXPECT_EQ(pty_.ReadMaster(100), "");
  line_->Flush();
  EXPECT_EQ(pty_.ReadMaster(), "OK");
}

TEST_F(PtyLineTest, ReceiveWaitsForTheNextByte) {
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty_.WriteMaster("z");
  });
  EXPECT_EQ(line_->Receive(), 'z');
  typist.join();
}

TEST_F(PtyLineTest, ClosingTheOtherSideIsLostCarrier) {
  ASSERT_TRUE(line_->Carrier());
  pty_.CloseMaster();
  EXPECT_TRUE(WaitForCarrierLoss(*line_));
  EXPECT_EQ(line_->Receive(), 0);
  EXPECT_FALSE(line_->CharWaiting());
  // Output to a dead line is dropped, never blocks.
  for (int i = 0; i < 10000; ++i) line_->Send('x');
  line_->Flush();
  EXPECT_EQ(line_->PollFd(), -1);
  line_->Deactivate();
}

TEST_F(PtyLineTest, ReceiveReturnsZeroWhenTheLineDropsMeanwhile) {
  std::thread hangup([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty_.CloseMaster();
  });
  EXPECT_EQ(line_->Receive(), 0);
  hangup.join();
  EXPECT_FALSE(line_->Carrier());
}

TEST_F(PtyLineTest, PurgesDiscardBothBuffers) {
  line_->Send('a');
  line_->PurgeOutput();
  line_->Flush();
  EXPECT_EQ(pty_.ReadMaster(100), "");

  pty_.WriteMaster("junk");
  ASSERT_TRUE(WaitForChar(*line_));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  line_->PurgeInput();
  EXPECT_FALSE(line_->CharWaiting());
  EXPECT_TRUE(line_->Carrier());
}

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    line_ = MakeSerialLine("fd:" + std::to_string(fds_[0]));
    ASSERT_TRUE(line_->Activate(0));
    line_->Init(5);  // not a terminal: left alone
  }
  void TearDown() override {
    line_.reset();  // closes fds_[0], handed over to the line
    if (fds_[1] >= 0) close(fds_[1]);
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<SerialLine> line_;
};

TEST_F(SocketLineTest, HandedOverDescriptorCarriesTheSession) {
  EXPECT_EQ(line_->PollFd(), fds_[0]);
  ASSERT_EQ(write(fds_[1], "ab", 2), 2);
  ASSERT_TRUE(WaitForChar(*line_));
  EXPECT_EQ(line_->Receive(), 'a');
  EXPECT_EQ(line_->Receive(), 'b');

  // More than the transmit buffer holds: what overflows goes out by itself.
  std::string text;
  for (int i = 0; i < 10000; ++i) text += static_cast<char>('A' + i % 26);
  std::string got;
  std::thread reader([&] { got = ReadExactly(fds_[1], text.size()); });
  for (char c : text) line_->Send(static_cast<uint8_t>(c));
  line_->Flush();
  reader.join();
  EXPECT_EQ(got, text);

  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_TRUE(WaitForCarrierLoss(*line_));
}

TEST_F(SocketLineTest, PurgeInputDropsWhatArrived) {
  ASSERT_EQ(write(fds_[1], "noise", 5), 5);
  ASSERT_TRUE(WaitForChar(*line_));
  line_->PurgeInput();
  EXPECT_FALSE(line_->CharWaiting());
  EXPECT_TRUE(line_->Carrier());
}

// A caller's program that takes nothing more holds a stop's ending a moment only: what
// the line cannot take is dropped, and the line is not taken for lost.
TEST_F(SocketLineTest, StopPendingDropsOutputTheStalledLineCannotTake) {
  bool stopPending = false;
  SetWaitWatcher([&stopPending] { return stopPending; });
  stopPending = true;
  std::string text(4 << 20, 'x');  // far more than the socket buffers hold
  for (char c : text) line_->Send(static_cast<uint8_t>(c));
  line_->Flush();
  EXPECT_TRUE(line_->Carrier());
  line_->Send('y');
  line_->Flush();  // the stop's bound is spent: nothing more waits
  EXPECT_TRUE(line_->Carrier());
  SetWaitWatcher(nullptr);
}

TEST(SerialLineTest, NothingAnswersOnABadDevice) {
  for (std::string device :
       {"/nonexistent/ttyX%d", "fd:", "fd:abc", "fd:-1", "fd:12x", "fd:99999"}) {
    std::unique_ptr<SerialLine> line = MakeSerialLine(device);
    EXPECT_FALSE(line->Activate(0)) << device;
    EXPECT_FALSE(line->Carrier()) << device;
    EXPECT_FALSE(line->CharWaiting()) << device;
    EXPECT_EQ(line->PollFd(), -1) << device;
    line->Send('x');
    line->Flush();
    line->Deactivate();
  }
}

// stdio is the door's own fds 0 and 1, so it runs in a child with a socket on them.
TEST(SerialLineTest, StdioLineUsesStandardInputAndOutputAndGivesThemBack) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 0);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::unique_ptr<SerialLine> line = MakeSerialLine("stdio");
    if (!line->Activate(3)) _exit(10);
    uint8_t ch = line->Receive();
    line->Send(static_cast<uint8_t>(ch + 1));
    line->Deactivate();
    // Still open and blocking again, as the BBS handed them over.
    int in = fcntl(0, F_GETFL), out = fcntl(1, F_GETFL);
    if (in < 0 || out < 0) _exit(11);
    if ((in | out) & O_NONBLOCK) _exit(12);
    _exit(0);
  }
  close(fds[1]);
  ASSERT_EQ(write(fds[0], "a", 1), 1);
  EXPECT_EQ(ReadExactly(fds[0], 1), "b");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(fds[0]);
}

}  // namespace
}  // namespace tvx
