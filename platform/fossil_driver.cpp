#include "platform/fossil_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/monotonic_clock.h"
#include "platform/name_lookup.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "platform/stop_grace.h"
#include "platform/telnet_line.h"

namespace tvx {

namespace {

constexpr size_t kTransmitBuffer = 4096;
// Beyond this much unread input the device is left to hold the rest: a caller who
// sends faster than the door takes it is slowed by the line, not held in memory.
constexpr size_t kReceiveLimit = 16384;
constexpr size_t kReadChunk = 4096;
// A line that takes nothing for this long is as good as hung up.
constexpr int kStallLimitMs = 10000;

bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned maj = major(st.st_rdev);
  unsigned min = minor(st.st_rdev);
  // Unix98 slaves and masters, the legacy BSD pairs, /dev/ptmx.
  return (maj >= 128 && maj <= 143) || maj == 2 || maj == 3 || (maj == 5 && min == 2);
}

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
  if (address->sa_family == AF_INET6)
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  return false;
}

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long n = std::strtol(port.c_str(), nullptr, 10);
  return n >= 1 && n <= 65535;
}

// A connect that a stop ends at once; 0 or the system's error.
int ConnectUnlessStopped(int fd, const sockaddr* address, socklen_t length) {
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    if (WaitMustEnd()) return EINTR;
    pollfd p[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    int n = poll(p, p[1].fd >= 0 ? 2 : 1, 250);
    if (n > 0 && p[0].revents != 0) {
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
      return error;
    }
  }
}

// "host:port" or "[v6]:port" on this machine only: the board that opened the server
// is the caller's side, and a door must not be pointed at the network by a setting.
// -1 with the reason in `why` when nothing answers there.
int ConnectLoopback(const std::string& where, std::string& why) {
  size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || !ValidPort(where.substr(colon + 1))) {
    why = "not HOST:PORT";
    return -1;
  }
  std::string host = where.substr(0, colon), port = where.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Looked up beside the wait, so that a stop need not wait for the resolver.
  NameLookup lookup;
  if (lookup.Start(host, port) && !lookup.WaitUnlessStopped()) {
    why = "name lookup given up";
    EndAbandonedWait();
    return -1;
  }
  if (lookup.Addresses() == nullptr) {
    why = lookup.ErrorText();
    return -1;
  }
  int fd = -1;
  why = "not an address on this machine";
  for (const addrinfo* a = lookup.Addresses(); a != nullptr && fd < 0; a = a->ai_next) {
    if (!IsLoopback(a->ai_addr)) continue;
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      why = SystemErrorText(errno);
      continue;
    }
    int error = ConnectUnlessStopped(fd, a->ai_addr, a->ai_addrlen);
    if (error == 0) break;
    close(fd);
    fd = -1;
    if (error == EINTR) {
      why = "connect given up";
      EndAbandonedWait();
      return -1;
    }
    why = SystemErrorText(error);
  }
  return fd;
}

bool SpeedFromCode(int code, speed_t& speed) {
  switch (code) {
    case 0: speed = B19200; return true;
    case 1: speed = B38400; return true;
    case 2: speed = B300; return true;
    case 3: speed = B600; return true;
    case 4: speed = B1200; return true;
    case 5: speed = B2400; return true;
    case 6: speed = B4800; return true;
    case 7: speed = B9600; return true;
    default: return false;
  }
}

class DeviceLine : public FossilDriver {
 public:
  enum class Kind { Path, Stdio, Descriptor, Tcp, Invalid };

  DeviceLine(Kind kind, std::string path, int fd)
      : kind_(kind), path_(std::move(path)), givenFd_(fd) {}
  ~DeviceLine() override { Deactivate(); }

  bool Activate(int port) override;
  void Init(int baudCode) override;
  bool CharWaiting() override;
  bool Carrier() override;
  uint8_t Receive() override;
  void Send(uint8_t ch) override;
  void SendText(const std::string& text) override;
  void Flush() override;
  void PurgeOutput() override;
  void PurgeInput() override;
  void Deactivate() override;
  // Nothing to wait for on a lost line: a hung-up descriptor would wake every wait.
  int PollFd() const override { return active_ && !lost_ ? readFd_ : -1; }
  void QuietSinceWait(bool quiet) override { quiet_ = quiet; }
  bool InputHeld() const override { return Buffered() > 0; }
  std::string FailureText() const override { return failure_; }
  LineNoise Noise() const override {
    return active_ && !serialPort_ ? LineNoise::None : LineNoise::Modem;
  }
  bool LoneLfEndsLine() const override { return active_ && !serialPort_; }

 private:
  bool TakeNonBlocking(int fd, int& savedFlags);
  bool Refused(const std::string& device, const std::string& reason) {
    failure_ = device + ": " + reason;
    return false;
  }
  void Pump();
  bool ReadSome();
  bool LookAtCarrier();
  void MarkLost() {
    lost_ = true;
    tx_.clear();
  }
  size_t Buffered() const { return rx_.size() - rxHead_; }

  Kind kind_;
  std::string path_;
  int givenFd_;
  bool active_ = false;
  bool ownsFd_ = false;
  int readFd_ = -1, writeFd_ = -1;
  int savedReadFlags_ = -1, savedWriteFlags_ = -1;
  // A caller's terminal on standard input and output gets its settings back at the end.
  bool stdioModesSaved_[2] = {false, false};
  termios stdioModes_[2] = {};
  bool readTty_ = false, writeTty_ = false, socket_ = false, serialPort_ = false;
  bool lost_ = false;
  bool quiet_ = false;  // the last wait saw nothing on readFd_
  int64_t lastCarrierLook_ = -1;
  bool lastCarrier_ = false;
  std::string rx_;
  size_t rxHead_ = 0;
  std::string tx_;
  std::string failure_;
};

// Descriptors the door did not open are switched to non-blocking for its time and
// given back as they were.
bool DeviceLine::TakeNonBlocking(int fd, int& savedFlags) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  savedFlags = flags;
  if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return true;
}

bool DeviceLine::Activate(int port) {
  Deactivate();
  lost_ = false;
  rx_.clear();
  rxHead_ = 0;
  tx_.clear();
  savedReadFlags_ = savedWriteFlags_ = -1;
  failure_.clear();
  switch (kind_) {
    case Kind::Invalid: return Refused(path_, "not a descriptor number");
    case Kind::Path: {
      std::string device = path_;
      for (size_t at = device.find("%d"); at != std::string::npos; at = device.find("%d", at)) {
        std::string number = std::to_string(port);
        device.replace(at, 2, number);
        at += number.size();
      }
      int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return Refused(device, SystemErrorText(errno));
      readFd_ = writeFd_ = fd;
      ownsFd_ = true;
      break;
    }
    case Kind::Stdio: {
      int inMode = fcntl(0, F_GETFL), outMode = fcntl(1, F_GETFL);
      if (inMode < 0 || outMode < 0) return Refused("stdio", SystemErrorText(errno));
      if ((inMode & O_ACCMODE) == O_WRONLY || (outMode & O_ACCMODE) == O_RDONLY)
        return Refused("stdio", "not open for reading and writing");
      TakeNonBlocking(0, savedReadFlags_);
      TakeNonBlocking(1, savedWriteFlags_);
      readFd_ = 0;
      writeFd_ = 1;
      ownsFd_ = false;
      break;
    }
    case Kind::Tcp: {
      std::string why;
      int fd = ConnectLoopback(path_, why);
      if (fd < 0) return Refused("tcp:" + path_, why);
      TakeNonBlocking(fd, savedReadFlags_);
      readFd_ = writeFd_ = fd;
      ownsFd_ = true;
      break;
    }
    case Kind::Descriptor: {
      const std::string name = "fd:" + std::to_string(givenFd_);
      int mode = fcntl(givenFd_, F_GETFL);
      if (mode < 0) return Refused(name, SystemErrorText(errno));
      if ((mode & O_ACCMODE) != O_RDWR) return Refused(name, "not open for reading and writing");
      TakeNonBlocking(givenFd_, savedReadFlags_);
      readFd_ = writeFd_ = givenFd_;
      ownsFd_ = true;
      break;
    }
  }
  active_ = true;
  readTty_ = isatty(readFd_) == 1;
  writeTty_ = isatty(writeFd_) == 1;
  struct stat st {};
  socket_ = fstat(writeFd_, &st) == 0 && S_ISSOCK(st.st_mode);
  int bits = 0;
  serialPort_ = readTty_ && !IsPseudoTerminal(readFd_) && ioctl(readFd_, TIOCMGET, &bits) == 0;
  return true;
}

void MakeRaw(int fd, int baudCode) {
  if (!isatty(fd)) return;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  speed_t speed;
  if (SpeedFromCode(baudCode, speed)) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  tcsetattr(fd, TCSANOW, &tio);
}

void DeviceLine::Init(int baudCode) {
  if (!active_) return;
  if (kind_ == Kind::Stdio) {
    for (int i : {0, 1})
      if (!stdioModesSaved_[i] && isatty(i) == 1)
        stdioModesSaved_[i] = tcgetattr(i, &stdioModes_[i]) == 0;
  }
  MakeRaw(readFd_, baudCode);
  if (writeFd_ != readFd_) MakeRaw(writeFd_, baudCode);
}

// One read of what is there; false when nothing more can come now.
bool DeviceLine::ReadSome() {
  char chunk[kReadChunk];
  ssize_t n = read(readFd_, chunk, sizeof chunk);
  if (n > 0) {
    // What was received already goes, so the buffer never holds more than the limit
    // and one chunk.
    rx_.erase(0, rxHead_);
    rxHead_ = 0;
    rx_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  if (n == 0) {
    MarkLost();  // end of file: the other side is gone
    return false;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
  MarkLost();  // EIO from a hung-up terminal, ECONNRESET, ...
  return false;
}

void DeviceLine::Pump() {
  if (!active_ || lost_ || quiet_) return;
  pollfd p{readFd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    MarkLost();
    return;
  }
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
  if (Buffered() >= kReceiveLimit) {
    // No room to read the end of file; a hang-up with nothing left to read is enough.
    if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) MarkLost();
    return;
  }
  // A terminal may answer 0 for "no data" (VMIN 0), so it gets one read per readiness.
  if (readTty_) {
    ReadSome();
    return;
  }
  while (Buffered() < kReceiveLimit && ReadSome()) {
  }
}

bool DeviceLine::CharWaiting() {
  if (Buffered() == 0) Pump();
  return Buffered() > 0;
}

bool DeviceLine::Carrier() {
  if (!active_ || lost_) return false;
  // Output asks before every byte: the line itself is looked at once a
  // millisecond at most, so a text costs no system call per character.
  int64_t now = MonotonicMs();
  if (now == lastCarrierLook_) return lastCarrier_;
  lastCarrierLook_ = now;
  lastCarrier_ = LookAtCarrier();
  return lastCarrier_;
}

bool DeviceLine::LookAtCarrier() {
  Pump();
  if (lost_) return false;
  if (writeFd_ != readFd_) {
    pollfd p{writeFd_, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      MarkLost();
      return false;
    }
  }
  if (serialPort_) {
    int bits = 0;
    if (ioctl(readFd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) return false;
  }
  return true;
}

uint8_t DeviceLine::Receive() {
  quiet_ = false;  // a wait of its own follows
  for (;;) {
    if (Buffered() > 0) return static_cast<uint8_t>(rx_[rxHead_++]);
    if (!Carrier()) return 0;
    if (Buffered() > 0) continue;
    // Also woken by a signal, which the main loop must see before the next byte.
    pollfd p[2] = {{readFd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    nfds_t count = p[1].fd >= 0 ? 2 : 1;
    // A bounded wait, so that a dropped DCD (which does not wake a poll) is seen.
    int n = poll(p, count, 1000);
    if (n < 0 && errno != EINTR) return 0;
    if (n > 0 && count == 2 && (p[1].revents & POLLIN)) return 0;
  }
}

void DeviceLine::Send(uint8_t ch) {
  if (!active_ || lost_) return;
  tx_.push_back(static_cast<char>(ch));
  if (tx_.size() >= kTransmitBuffer) Flush();
}

void DeviceLine::SendText(const std::string& text) {
  // Between two writes nothing leaves the node: the carrier is looked at before each
  // write's worth, not before every byte (each look would read the clock).
  size_t at = 0;
  while (at < text.size()) {
    if (!Carrier()) return;
    const size_t room = tx_.size() < kTransmitBuffer ? kTransmitBuffer - tx_.size() : 1;
    const size_t n = std::min(room, text.size() - at);
    tx_.append(text, at, n);
    at += n;
    if (tx_.size() >= kTransmitBuffer) Flush();
  }
}

void DeviceLine::Flush() {
  if (!active_ || lost_) {
    tx_.clear();
    return;
  }
  size_t done = 0;
  int64_t giveUp = MonotonicMs() + kStallLimitMs;
  while (done < tx_.size()) {
    const char* data = tx_.data() + done;
    size_t left = tx_.size() - done;
    ssize_t n = socket_ ? send(writeFd_, data, left, MSG_NOSIGNAL | MSG_DONTWAIT)
                        : write(writeFd_, data, left);
    if (n > 0) {
      done += static_cast<size_t>(n);
      giveUp = MonotonicMs() + kStallLimitMs;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      MarkLost();  // EPIPE, EIO, ECONNRESET
      return;
    }
    int64_t wait = giveUp - MonotonicMs();
    if (WaitMustEnd()) {
      // Once a stop is pending a stalled line holds the ending no longer than the stop's
      // grace; what it cannot take by then is dropped: it is slow, not lost.
      if (StopGraceOver()) {
        tx_.clear();
        return;
      }
      wait = std::min(wait, StopGraceLeftMs());
    }
    if (wait <= 0) {
      MarkLost();
      return;
    }
    pollfd p{writeFd_, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(wait));
    if (r > 0 && (p.revents & POLLNVAL)) {
      MarkLost();
      return;
    }
  }
  tx_.clear();
}

void DeviceLine::PurgeOutput() {
  tx_.clear();
  if (active_ && writeTty_) tcflush(writeFd_, TCOFLUSH);
}

void DeviceLine::PurgeInput() {
  rx_.clear();
  rxHead_ = 0;
  if (!active_) return;
  if (readTty_) {
    tcflush(readFd_, TCIFLUSH);
    return;
  }
  // Pipes and sockets have no flush: drop what has arrived, keep the end-of-file news.
  for (size_t dropped = 0; dropped < 65536 && !lost_;) {
    pollfd p{readFd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    if (!ReadSome()) break;
    dropped += rx_.size();
    rx_.clear();
    rxHead_ = 0;
  }
}

void DeviceLine::Deactivate() {
  if (!active_) return;
  Flush();
  // Once the last output is out, in the modes it was written for.
  for (int i : {1, 0}) {
    if (stdioModesSaved_[i]) tcsetattr(i, TCSADRAIN, &stdioModes_[i]);
    stdioModesSaved_[i] = false;
  }
  // Reverse order: when both share one open file, the first saved flags are the original.
  if (savedWriteFlags_ >= 0 && writeFd_ != readFd_) fcntl(writeFd_, F_SETFL, savedWriteFlags_);
  if (savedReadFlags_ >= 0) fcntl(readFd_, F_SETFL, savedReadFlags_);
  // Standard input and output stay open: a later open must not take their numbers.
  if (ownsFd_) close(readFd_);
  active_ = false;
  readFd_ = writeFd_ = -1;
  rx_.clear();
  rxHead_ = 0;
  tx_.clear();
}

}  // namespace

std::unique_ptr<FossilDriver> MakeFossilDriver(const std::string& device) {
  using Kind = DeviceLine::Kind;
  if (device.compare(0, 14, "telnet-handed:") == 0)
    return std::make_unique<TelnetLine>(MakeFossilDriver("fd:" + device.substr(14)), false);
  if (device.compare(0, 7, "telnet:") == 0) {
    std::string socket = device.substr(7);
    if (socket.empty()) return std::make_unique<DeviceLine>(Kind::Invalid, "", -1);
    // "telnet:N" is the caller's socket on descriptor N.
    if (!socket.empty() && socket.find(':') == std::string::npos) socket = "fd:" + socket;
    return std::make_unique<TelnetLine>(MakeFossilDriver(socket), true);
  }
  if (device.empty()) return std::make_unique<DeviceLine>(Kind::Path, "/dev/ttyS%d", -1);
  if (device == "stdio") return std::make_unique<DeviceLine>(Kind::Stdio, "", -1);
  if (device.compare(0, 4, "tcp:") == 0)
    return std::make_unique<DeviceLine>(Kind::Tcp, device.substr(4), -1);
  if (device.compare(0, 3, "fd:") == 0) {
    const char* digits = device.c_str() + 3;
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(digits, &end, 10);
    bool valid = *digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && fd <= INT_MAX;
    return std::make_unique<DeviceLine>(valid ? Kind::Descriptor : Kind::Invalid,
                                        valid ? "" : device, valid ? static_cast<int>(fd) : -1);
  }
  return std::make_unique<DeviceLine>(Kind::Path, device, -1);
}

}  // namespace tvx
