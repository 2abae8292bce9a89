#include "platform/fossil_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/caller_charset_line.h"
#include "platform/signals.h"
#include "pty_pair.h"
#include "tests/support/kernel_waits.h"

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the line until a byte is there (the device may need a moment).
bool WaitForChar(FossilDriver& line, int ms = 10000) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!line.CharWaiting()) {
    if (Clock::now() >= until) return false;
    // After a hangup PollFd is -1, which poll ignores, so the call just sleeps 20 ms and the loop
    // still reaches its deadline. The short timeout also lets CharWaiting look again when poll
    // itself saw nothing.
    pollfd p{line.PollFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return true;
}

bool WaitForCarrierLoss(FossilDriver& line, int ms = 10000) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (line.Carrier()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Gathers at least n bytes, but gives up after two seconds of silence, at end of stream or on an
// error, so the result can be short. It can also be longer than n, since each read takes up to
// 4096 bytes; comparing the whole string catches both.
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

// A line on the slave side of a pseudo-terminal, with the test playing the caller on the master
// side. The device is opened by port number, as a serial port would be: /dev/pts/5 becomes the
// pattern with port 5.
class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open());
    // The port number goes where %d stands: /dev/pts/%d with port N is /dev/pts/N.
    std::string prefix = "/dev/pts/";
    ASSERT_EQ(pty_.SlavePath.compare(0, prefix.size(), prefix), 0) << pty_.SlavePath;
    port_ = std::atoi(pty_.SlavePath.c_str() + prefix.size());
    line_ = MakeFossilDriver("/dev/pts/%d");
    ASSERT_TRUE(line_->Activate(port_));
    line_->Init(7);
  }

  PtyPair pty_;
  int port_ = -1;
  std::unique_ptr<FossilDriver> line_;
};

TEST_F(PtyLineTest, InitMakesTheTerminalRaw8N1AtTheCodedSpeed) {
  termios tio{};
  // Terminal modes belong to the terminal and not to a descriptor, so what Init set through the
  // line's own descriptor can be read through the pair's slave descriptor.
  ASSERT_EQ(tcgetattr(pty_.Slave, &tio), 0);
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(tio.c_oflag & OPOST);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  // The argument is a speed code, not a rate: 7 in SetUp gave 9600, 1 gives 38400. A second Init
  // on an active line must take effect too.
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
  EXPECT_EQ(pty_.DrainMaster(), "");
  line_->Flush();
  EXPECT_EQ(pty_.ReadMaster(), "OK");
}

// A text longer than the transmit buffer goes out whole and in order, written as the
// buffer fills; on a dead line it is dropped and never blocks.
TEST_F(PtyLineTest, ATextLongerThanTheBufferArrivesWholeAndInOrder) {
  std::string text;
  for (int i = 0; text.size() < 9000; ++i) text += "text " + std::to_string(i) + "\r\n";
  const std::string expected = ">" + text + "<";
  std::string got;
  std::thread reader([&] {
    while (got.size() < expected.size()) {
      pollfd p{pty_.Master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      char chunk[4096];
      const ssize_t n = read(pty_.Master, chunk, sizeof chunk);
      if (n <= 0) return;
      got.append(chunk, static_cast<size_t>(n));
    }
  });
  line_->Send('>');
  line_->SendText(text);
  line_->SendText("");
  line_->Send('<');
  line_->Flush();
  reader.join();
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);

  pty_.CloseMaster();
  ASSERT_TRUE(WaitForCarrierLoss(*line_));
  line_->SendText(std::string(100000, 'x'));
  line_->Flush();
  EXPECT_EQ(line_->PollFd(), -1);
}

TEST_F(PtyLineTest, ReceiveWaitsForTheNextByte) {
  // Taken on the test's own thread, which is the one that will block in Receive; inside the lambda
  // gettid would name the typist. Writing only once that thread sleeps makes sure Receive really
  // waited.
  const pid_t receiver = gettid();
  std::thread typist([this, receiver] {
    EXPECT_TRUE(WaitUntilAsleep(receiver, 10000));
    pty_.WriteMaster("z");
  });
  EXPECT_EQ(line_->Receive(), 'z');
  typist.join();
}

TEST_F(PtyLineTest, ClosingTheOtherSideIsLostCarrier) {
  ASSERT_TRUE(line_->Carrier());
  pty_.CloseMaster();
  EXPECT_TRUE(WaitForCarrierLoss(*line_));
  // With the carrier gone Receive returns 0 at once, so a 0 alone does not tell a NUL byte from a
  // dead line; Carrier does.
  EXPECT_EQ(line_->Receive(), 0);
  EXPECT_FALSE(line_->CharWaiting());
  // Output to a dead line is dropped, never blocks.
  for (int i = 0; i < 10000; ++i) line_->Send('x');
  line_->Flush();
  EXPECT_EQ(line_->PollFd(), -1);
  line_->Deactivate();
}

TEST_F(PtyLineTest, ReceiveReturnsZeroWhenTheLineDropsMeanwhile) {
  const pid_t receiver = gettid();
  std::thread hangup([this, receiver] {
    EXPECT_TRUE(WaitUntilAsleep(receiver, 10000));
    pty_.CloseMaster();
  });
  // The hangup comes while Receive is already blocked, unlike the test above, where the line was
  // dead before the call. The wait has to notice the loss by itself.
  EXPECT_EQ(line_->Receive(), 0);
  hangup.join();
  EXPECT_FALSE(line_->Carrier());
}

TEST_F(PtyLineTest, PurgesDiscardBothBuffers) {
  line_->Send('a');
  line_->PurgeOutput();
  line_->Flush();
  // The next byte out is the first thing the other end gets.
  line_->Send('z');
  line_->Flush();
  EXPECT_EQ(ReadExactly(pty_.Master, 1), "z");

  pty_.WriteMaster("junk");
  ASSERT_TRUE(WaitUntilBytesWaiting(pty_.Slave, 4, 10000));  // all of it, not its first byte
  ASSERT_TRUE(WaitForChar(*line_));
  line_->PurgeInput();
  EXPECT_FALSE(line_->CharWaiting());
  EXPECT_TRUE(line_->Carrier());
}

// A line on one end of a socket pair. The line owns fds_[0], the test owns fds_[1]; a test that
// closes or hands over fds_[1] must set it to -1, or TearDown would close that number a second
// time.
class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    line_ = MakeFossilDriver("fd:" + std::to_string(fds_[0]));
    ASSERT_TRUE(line_->Activate(0));
    line_->Init(5);  // not a terminal: left alone
  }
  void TearDown() override {
    line_.reset();  // closes fds_[0], handed over to the line
    if (fds_[1] >= 0) close(fds_[1]);
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<FossilDriver> line_;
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
  // The far end is read while the sending goes on; with one thread doing both, a full socket could
  // leave Send waiting for a reader that never comes.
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

TEST_F(SocketLineTest, TelnetLineNegotiatesDecodesAndEscapes) {
  std::unique_ptr<FossilDriver> telnet = MakeFossilDriver("telnet:" + std::to_string(fds_[1]));
  fds_[1] = -1;  // the telnet line owns it now
  ASSERT_TRUE(telnet->Activate(0));
  // Its opening reaches the client's end.
  std::string opening("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
  // In telnet terms these are WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY and DO BINARY, three
  // bytes each. They must be read off here, or they would stand in front of the reply checked
  // further down.
  for (char c : opening) {
    ASSERT_TRUE(WaitForChar(*line_));
    EXPECT_EQ(line_->Receive(), static_cast<uint8_t>(c));
  }
  // The client: a negotiation split over two writes, then keys with CR NUL and IAC IAC.
  auto clientSends = [&](const std::string& bytes) {
    for (char c : bytes) line_->Send(static_cast<uint8_t>(c));
    line_->Flush();
  };
  clientSends("\xff\xfd");
  EXPECT_FALSE(WaitForChar(*telnet, 200)) << "half a command is no key";
  // 0x18 completes the DO begun in the previous write. After it CR NUL shrinks to one CR and the
  // doubled 255 to a single one, which leaves four keys: h, i, CR and 255.
  clientSends(std::string("\x18hi\r\0\xff\xff", 8));
  std::string keys;
  while (keys.size() < 4 && WaitForChar(*telnet)) keys += static_cast<char>(telnet->Receive());
  EXPECT_EQ(keys, "hi\r\xff");
  // DO TTYPE was refused.
  std::string reply;
  while (reply.size() < 3 && WaitForChar(*line_)) reply += static_cast<char>(line_->Receive());
  EXPECT_EQ(reply, "\xff\xfc\x18");
  // Going out, a 255 is doubled.
  for (char c : std::string("a\xff\r\n")) telnet->Send(static_cast<uint8_t>(c));
  // Four bytes were sent and five go out: only the 255 grows, while CR followed by LF passes as it
  // is.
  telnet->Flush();
  std::string out;
  while (out.size() < 5 && WaitForChar(*line_)) out += static_cast<char>(line_->Receive());
  EXPECT_EQ(out, "a\xff\xff\r\n");
  // The client hanging up is a lost carrier.
  line_.reset();
  EXPECT_TRUE(WaitForCarrierLoss(*telnet));
}

TEST(SerialLineTest, TcpLineConnectsToAServerOnThisMachine) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t length = sizeof address;
  // The address was bound with port 0, so the system picked a free port; reading it back gives the
  // number for the device name and avoids a clash with other programs.
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::unique_ptr<FossilDriver> line =
      MakeFossilDriver("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  ASSERT_TRUE(line->Activate(0));
  // The connection already stands in the listen queue, so Activate could finish before this accept
  // and one thread can play both sides.
  int board = accept(server, nullptr, nullptr);
  ASSERT_GE(board, 0);
  ASSERT_EQ(write(board, "k", 1), 1);
  ASSERT_TRUE(WaitForChar(*line));
  EXPECT_EQ(line->Receive(), 'k');
  line->Send(0xFF);  // raw: no telnet rules unless asked
  line->Flush();
  EXPECT_EQ(ReadExactly(board, 1), "\xff");
  close(board);
  EXPECT_TRUE(WaitForCarrierLoss(*line));
  close(server);
}

// A caller's program that takes nothing more holds a stop's ending a moment only: what
// the line cannot take is dropped, and the line is not taken for lost.
TEST_F(SocketLineTest, StopPendingDropsOutputTheStalledLineCannotTake) {
  bool stopPending = false;
  // The watcher is how the line's waits learn of a pending stop. It holds a reference to a local
  // variable, so it must be taken off again before the test returns.
  SetWaitWatcher([&stopPending] { return stopPending; });
  stopPending = true;
  std::string text(4 << 20, 'x');  // far more than the socket buffers hold
  // Nobody reads fds_[1], so the 4 MiB fill the socket and the sending stalls. The loop can end
  // only because the line drops what does not fit once the stop is pending.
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
       {"/nonexistent/ttyX%d", "fd:", "fd:abc", "fd:-1", "fd:12x", "fd:99999", "telnet:abc",
        "telnet:", "tcp:", "tcp:127.0.0.1", "tcp:127.0.0.1:x", "tcp:8.8.8.8:23", "tcp:[::2]:23"}) {
    std::unique_ptr<FossilDriver> line = MakeFossilDriver(device);
    EXPECT_FALSE(line->Activate(0)) << device;
    EXPECT_FALSE(line->Carrier()) << device;
    EXPECT_FALSE(line->CharWaiting()) << device;
    EXPECT_EQ(line->PollFd(), -1) << device;
    // A line whose Activate failed must still take every call without blocking or crashing, so a
    // caller need not check before each one.
    line->Send('x');
    line->Flush();
    line->Deactivate();
  }
}

TEST(SerialLineTest, ARefusedDeviceNamesItselfAndTheReason) {
  int readOnly[2];
  // The read end of a pipe is a valid descriptor that cannot be written, which sets it apart from
  // the number that is not open at all.
  ASSERT_EQ(pipe(readOnly), 0);
  const struct {
    std::string Device;
    int Port;
    std::string Failure;
  } cases[] = {
      {"/nonexistent/ttyX%d", 1, "/nonexistent/ttyX1: No such file or directory"},
      {"/nonexistent", 3, "/nonexistent: No such file or directory"},
      {"", 7, ""},  // the default device: its name is checked below
      {"fd:abc", 0, "fd:abc: not a descriptor number"},
      {"fd:99999", 0, "fd:99999: Bad file descriptor"},
      {"fd:" + std::to_string(readOnly[0]), 0,
       "fd:" + std::to_string(readOnly[0]) + ": not open for reading and writing"},
      {"tcp:127.0.0.1", 0, "tcp:127.0.0.1: not HOST:PORT"},
      {"tcp:127.0.0.1:70000", 0, "tcp:127.0.0.1:70000: not HOST:PORT"},
      {"tcp:8.8.8.8:23", 0, "tcp:8.8.8.8:23: not an address on this machine"},
  };
  // The failure text carries the name after the port was filled in: port 1 turns ttyX%d into
  // ttyX1, while a name without %d ignores its port. 70000 is refused as a port because it exceeds
  // 65535.
  for (const auto& c : cases) {
    std::unique_ptr<FossilDriver> line = MakeFossilDriver(c.Device);
    const bool answered = line->Activate(c.Port);
    if (c.Device.empty()) {
      // A machine may have that port.
      if (!answered) {
        // Only the start is compared, since the reason depends on the machine. Port 7 shows that
        // the default device is /dev/ttyS%d.
        EXPECT_EQ(line->FailureText().rfind("/dev/ttyS7: ", 0), 0u) << line->FailureText();
      }
      continue;
    }
    EXPECT_FALSE(answered) << c.Device;
    EXPECT_EQ(line->FailureText(), c.Failure) << c.Device;
  }
  close(readOnly[0]);
  close(readOnly[1]);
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
    std::unique_ptr<FossilDriver> line = MakeFossilDriver("stdio");
    // The child reports by exit code, a different one for each failed step, and leaves through
    // _exit so that it does not run the test program's own exit handlers.
    if (!line->Activate(3)) _exit(10);
    uint8_t ch = line->Receive();
    // Answering with the next letter, b for a, proves that the byte went through Receive and Send
    // and was not merely echoed.
    line->Send(static_cast<uint8_t>(ch + 1));
    line->Deactivate();
    // Still open and blocking again, as the BBS handed them over.
    int in = fcntl(0, F_GETFL), out = fcntl(1, F_GETFL);
    if (in < 0 || out < 0) _exit(11);
    // O_NONBLOCK belongs to the open file, which the door shares with the program that started it;
    // left set, it would make that program's reads and writes fail with EAGAIN.
    if ((in | out) & O_NONBLOCK) _exit(12);
    _exit(0);
  }
  // With the parent's copy closed, a child that dies early ends the stream, and the read below
  // returns at once.
  close(fds[1]);
  ASSERT_EQ(write(fds[0], "a", 1), 1);
  EXPECT_EQ(ReadExactly(fds[0], 1), "b");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(fds[0]);
}

// A caller who ran the door from a shell gets the shell's terminal back as it was.
TEST(SerialLineTest, StdioTerminalGetsItsModesBackAtTheEnd) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.Slave, &cooked), 0);
  // Switches on the modes a raw line turns off, so that both the change during the session and the
  // return afterwards can be seen.
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_oflag |= OPOST;
  ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &cooked), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pty.Slave, 0);
    dup2(pty.Slave, 1);
    std::unique_ptr<FossilDriver> line = MakeFossilDriver("stdio");
    if (!line->Activate(0)) _exit(10);
    line->Init(7);
    termios during{};
    if (tcgetattr(0, &during) != 0 || (during.c_lflag & (ICANON | ECHO))) _exit(11);
    // Left unflushed on purpose: the x read from the master at the end shows that Deactivate sends
    // what is still held before it lets go of the terminal.
    line->Send('x');
    line->Deactivate();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no line, 11: not raw during the session";
  termios after{};
  ASSERT_EQ(tcgetattr(pty.Slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  EXPECT_TRUE(after.c_oflag & OPOST);
  EXPECT_EQ(pty.ReadMaster(100), "x");
}

// Only a serial port's modem brings noise; a translation that decodes makes whole keys.
TEST_F(SocketLineTest, WhatNoiseTheLineCanBring) {
  EXPECT_EQ(line_->Noise(), LineNoise::None);
  EXPECT_EQ(MakeFossilDriver("/dev/ttyS%d")->Noise(), LineNoise::Modem) << "not opened yet";
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  std::unique_ptr<FossilDriver> onPty = MakeFossilDriver(pty.SlavePath);
  // The path holds no %d, so port 0 plays no part. Once open, a device path that proves to be a
  // pseudo-terminal counts as free of noise; before that it is taken for a modem line.
  ASSERT_TRUE(onPty->Activate(0));
  EXPECT_EQ(onPty->Noise(), LineNoise::None);
  std::unique_ptr<FossilDriver> telnet =
      MakeFossilDriver("telnet-handed:" + std::to_string(fds_[1]));
  ASSERT_TRUE(telnet->Activate(0));
  EXPECT_EQ(telnet->Noise(), LineNoise::None);
  fds_[1] = -1;  // the telnet line owns it now
  // InCharset takes over the line it is given. UTF-8 has to be decoded and so changes the answer
  // to Decoded, while cp437 passes on the inner line's answer, here Modem because that device was
  // never activated.
  EXPECT_EQ(InCharset(std::move(onPty), "UTF-8")->Noise(), LineNoise::Decoded);
  EXPECT_EQ(InCharset(MakeFossilDriver(pty.SlavePath), "cp437")->Noise(), LineNoise::Modem)
      << "not opened yet";
}

}  // namespace
}  // namespace tvx
