// tvxlisten: a small board to telnet into. It asks each caller's name, then takes the
// first free node, writes that node's DOOR32.SYS with the socket's handle and starts a
// door on it, the way a board starts a door.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "doorio/foreign_text.h"
#include "platform/caller_name_key.h"
#include "platform/monotonic_clock.h"
#include "platform/node_lock.h"
#include "platform/program_version.h"
#include "platform/shared_file.h"
#include "platform/telnet_codec.h"
#include "records/board_file_names.h"
#include "records/chat_config.h"
#include "records/ra_config.h"
#include "tools/board_state.h"
#include "tools/board_writer.h"
#include "tools/caller_names.h"

namespace {

using namespace tvx;

volatile sig_atomic_t stopping = 0;
void OnStop(int) {
  stopping = 1;
}

// How many callers may be at the prompt at once, and how many of them from one address:
// a flood from one place leaves room for the others, and a full prompt turns newcomers
// away, never a caller already typing.
constexpr size_t kMaxWaiting = 32;
constexpr size_t kMaxWaitingFromOneAddress = 10;
// 35 characters of up to four bytes each, as typed.
constexpr size_t kMaxTyped = 35 * 4;

struct Options {
  std::string Board;
  std::string Door;
  std::string Bind = "127.0.0.1";
  int Port = 2323;
  int Nodes = 8;
  // Time a caller has to give a name, and again to answer the box question.
  int NameSeconds = 20;
};

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: tvxlisten [--bind ADDRESS] [--port N] [--nodes N] [--door PATH]\n"
               "                 [--name-timeout SECONDS] BOARD\n"
               "       tvxlisten --help | --version\n"
               "Listens on ADDRESS:N (default 127.0.0.1:2323; --bind 0.0.0.0 takes callers\n"
               "from the network) and starts a door on nodes 1 to N (default 8) of the board\n"
               "laid out in BOARD by tvxboard, one for each caller that telnets in. Started\n"
               "by a systemd socket, it takes the socket handed over instead. A caller who\n"
               "gives no name within SECONDS (default 20) is let go. Ctrl-C or SIGTERM ends\n"
               "every session cleanly, then itself.\n");
}

bool ParseNumber(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      Usage(stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::fputs(ProgramVersionLine("tvxlisten").c_str(), stdout);
      std::exit(0);
    }
    bool takesValue = arg == "--port" || arg == "--nodes" || arg == "--door" || arg == "--bind" ||
                      arg == "--name-timeout";
    if (takesValue && i + 1 >= argc) return false;
    if (arg == "--port") {
      if (!ParseNumber(argv[++i], 0, 65535, o.Port)) return false;
    } else if (arg == "--nodes") {
      if (!ParseNumber(argv[++i], 1, 99, o.Nodes)) return false;
    } else if (arg == "--name-timeout") {
      if (!ParseNumber(argv[++i], 1, 3600, o.NameSeconds)) return false;
    } else if (arg == "--door") {
      o.Door = argv[++i];
    } else if (arg == "--bind") {
      o.Bind = argv[++i];
      in_addr probe{};
      if (inet_pton(AF_INET, o.Bind.c_str(), &probe) != 1) return false;
    } else if (!arg.empty() && arg[0] != '-' && o.Board.empty()) {
      o.Board = arg;
    } else {
      return false;
    }
  }
  return !o.Board.empty();
}

// A caller who has not yet given a name: the listener reads it itself, many at
// once, and only a named caller takes a line.
struct Caller {
  int Fd = -1;
  std::string Address;  // the peer's address bytes, as the family gives them
  std::string Shown;    // the address as text
  TelnetDecoder Decoder;
  std::string Name;
  int64_t Deadline = 0;  // monotonic milliseconds
};

// To a caller who has a line: waits until the bytes are gone or the caller is.
void SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads the caller's keys until `take` has its answer (true), with `take`'s echo
// sent back; false when the caller leaves, stays silent too long or the listener
// is stopping.
bool ReadAnswer(int fd, TelnetDecoder& decoder, time_t deadline,
                const std::function<bool(uint8_t key, std::string& echo)>& take) {
  while (!stopping) {
    int left = static_cast<int>(deadline - time(nullptr));
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, left * 1000);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // Peeked, then only what was used is taken: keys typed ahead are the door's.
    char buffer[256];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::string echo;
    ssize_t used = 0;
    bool answered = false;
    while (used < n && !answered) {
      uint8_t key = 0;
      if (decoder.Feed(static_cast<uint8_t>(buffer[used++]), key)) answered = take(key, echo);
    }
    ssize_t taken = recv(fd, buffer, static_cast<size_t>(used), 0);
    (void)taken;
    SendAll(fd, echo + decoder.Replies);
    decoder.Replies.clear();
    if (answered) return true;
  }
  return false;
}

// To a caller still at the prompt: never waits on one who does not read.
void SendSome(int fd, const std::string& bytes) {
  if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

const char kPrompt[] = "Your name: ";

void Greet(Caller& c) {
  SendSome(c.Fd, TelnetOpening() + "\r\nWelcome to the TOLVEX demo board.\r\n" + kPrompt);
  c.Decoder.OfferedOpening();
}

enum class NameState { Waiting, Given, Gone };

// Takes what the caller sent up to the Enter that ends the name; what comes after it
// stays in the socket for the door.
NameState ReadName(Caller& c, std::string& name) {
  char buffer[256];
  ssize_t n = recv(c.Fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? NameState::Waiting
                                                                     : NameState::Gone;
  if (n == 0) return NameState::Gone;
  std::string echo;
  ssize_t used = 0;
  bool given = false;
  while (used < n && !given) {
    uint8_t key = 0;
    if (!c.Decoder.Feed(static_cast<uint8_t>(buffer[used++]), key)) continue;
    if (key == '\r' || key == '\n') {
      size_t first = c.Name.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      name = c.Name.substr(first, c.Name.find_last_not_of(' ') - first + 1);
      c.Name.clear();
      echo += "\r\n";
      given = true;
    } else if ((key == 8 || key == 127) && !c.Name.empty()) {
      EraseLastTyped(c.Name);
      echo += "\b \b";
    } else if (key >= 32 && key != 127 && key != 255 && c.Name.size() < kMaxTyped) {
      // Letters beyond ASCII pass as they come, in whichever set the terminal has.
      c.Name += static_cast<char>(key);
      echo += static_cast<char>(key);
    }
  }
  ssize_t taken = recv(c.Fd, buffer, static_cast<size_t>(used), MSG_DONTWAIT);
  (void)taken;
  SendSome(c.Fd, echo + c.Decoder.Replies);
  c.Decoder.Replies.clear();
  return given ? NameState::Given : NameState::Waiting;
}

// The board's sysop, as the door tells him from a caller: his name is not for callers.
// `typed` is read in both character sets, since the caller names his only after this.
bool IsSysopName(const std::string& board, const std::string& typed) {
  Bytes record;
  if (!ReadFileBytes(RaConfigFile(board), record) || record.size() < RaConfigRecord::kSize)
    return false;
  const std::string sysop = RaConfigRecord::Decode(record.data()).SysopName;
  return SameCallerName(NameInPcCharset(typed, true), sysop) ||
         SameCallerName(NameInPcCharset(typed, false), sysop);
}

// The run lock file of `node`, as its door names it; "" when the board's settings do
// not read. The door runs in the node's folder: a relative chat directory is from there.
std::string RunLockPath(const std::string& board, int node) {
  Bytes record;
  if (!ReadFileBytes(ChatConfigFile(board), record) || record.size() < ChatConfig::kSize)
    return std::string();
  BoardPaths paths;
  paths.RaDirectory = board;
  paths.ChatDirectory = ChatConfig::Decode(record.data()).ChatDirectory;
  if (paths.ChatDirectory.empty() || paths.ChatDirectory[0] != '/')
    paths.ChatDirectory = DemoNodeDirectory(board, node) + paths.ChatDirectory;
  return paths.RunLock(node);
}

// Node `node` run by a program other than this listener (a local session, tvxlink, a
// second listener): its run lock is held.
bool NodeHeldElsewhere(const std::string& board, int node) {
  const std::string path = RunLockPath(board, node);
  bool exists = false;
  return !path.empty() && LockHeldElsewhere(path, exists);
}

// Whether the caller's terminal speaks UTF-8: a box drawn in it looks right, or it
// does not (then it is taken for the PC's own set). false, and `answered` false, when
// the caller leaves.
bool AskUtf8(int fd, TelnetDecoder& decoder, int seconds, bool& answered) {
  // Drawn in UTF-8 (the compiler writes these escapes so).
  SendAll(fd,
          "\r\n  \u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510\r\n"
          "  \u2502 TOLVEX \u2502\r\n"
          "  \u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518\r\n"
          "Does the box above look right (Y/n)? ");
  bool utf8 = true;
  auto take = [&utf8](uint8_t key, std::string& echo) {
    if (key == '\r' || key == 'y' || key == 'Y') {
      echo += "Y\r\n";
      return true;
    }
    if (key == 'n' || key == 'N') {
      utf8 = false;
      echo += "N\r\n";
      return true;
    }
    return false;
  };
  answered = ReadAnswer(fd, decoder, time(nullptr) + seconds, take);
  return answered && utf8;
}

// DOOR32.SYS of a telnet caller on the socket `handle`, as a board writes it.
std::string Door32Text(int handle, const std::string& name, int node) {
  Door32Info d = DemoDoor32(name, node);
  d.CommType = 2;
  d.Handle = handle;
  return d.Encode();
}

// The child's end without a door: the node is free again, as a door's clean end leaves it.
[[noreturn]] void Leave(NodeLock& claim, int code) {
  claim.Release();
  _exit(code);
}

// In the child: the caller's session on `node`. Never returns.
// `typed`: the name as the caller's terminal sent it; which character set that is, the
// caller says next.
[[noreturn]] void RunSession(const Options& o, int caller, int node, const std::string& typed,
                             TelnetDecoder& decoder, pid_t listener) {
  // Its own process group: the sysop's Ctrl-C in this terminal is for the listener.
  setsid();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  // However the listener ends, its doors leave as a stop makes them leave.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != listener) _exit(0);
  // The node is this caller's while the box question waits, so a second listener on the
  // board passes it over; the door takes the lock itself (ours closes as it starts).
  NodeLock claim;
  const std::string runLock = RunLockPath(o.Board, node);
  if (!runLock.empty() && claim.Hold(runLock) == LockOutcome::HeldElsewhere) {
    SendAll(caller, "All lines are busy. Please call again later.\r\n");
    _exit(0);
  }
  bool answered = false;
  const bool utf8 = AskUtf8(caller, decoder, o.NameSeconds, answered);
  if (!answered) Leave(claim, 0);
  std::string name = NameInPcCharset(typed, utf8);
  // Nothing left of it in the PC's set: the caller still gets a name.
  if (name.empty()) name = "Caller " + std::to_string(node);
  std::string nodeDir = o.Board + "node" + std::to_string(node);
  MakeDirectories(nodeDir);
  // The door takes the socket by its number; above the standard three.
  int handle = caller >= 3 ? caller : fcntl(caller, F_DUPFD, 3);
  if (handle < 0) Leave(claim, 1);
  fcntl(handle, F_SETFD, 0);
  if (!WriteTextFile(Door32File(nodeDir + "/"), Door32Text(handle, name, node))) Leave(claim, 1);
  if (chdir(nodeDir.c_str()) != 0) Leave(claim, 1);
  setenv("RA", o.Board.c_str(), 1);
  setenv("TOLVEX_CONSOLE", "none", 1);
  if (utf8)
    setenv("TOLVEX_CHARSET", "utf-8", 1);
  else
    unsetenv("TOLVEX_CHARSET");
  unsetenv("TOLVEX_FOSSIL");
  int devnull = open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
  }
  std::string nodeText = std::to_string(node);
  execl(o.Door.c_str(), o.Door.c_str(), nodeText.c_str(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "tvxlisten: cannot start %s: %s\n", o.Door.c_str(), std::strerror(errno));
  Leave(claim, 1);
}

int Listen(const std::string& address4, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, address4.c_str(), &address.sin_addr);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// `ended` hears of each session that ended: its node and its wait status.
using SessionEnded = std::function<void(size_t node, int status)>;

void Reap(std::vector<pid_t>& sessions, const SessionEnded& ended) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (size_t node = 0; node < sessions.size(); ++node) {
      if (sessions[node] != pid) continue;
      sessions[node] = 0;
      ended(node, status);
    }
  }
}

// SIGTERM makes each door leave as the sysop's exit key does; a door that has
// not gone after ten seconds is killed.
void EndSessions(std::vector<pid_t>& sessions, const SessionEnded& ended) {
  for (pid_t s : sessions)
    if (s > 0) kill(s, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    Reap(sessions, ended);
    bool any = false;
    for (pid_t s : sessions) any = any || s > 0;
    if (!any) return;
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  for (pid_t s : sessions)
    if (s > 0) kill(s, SIGKILL);
  Reap(sessions, ended);
}

// The peer's address as a sysop reads it.
std::string ShownAddress(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (peer.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  if (peer.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
  return text;
}

// "1m05s": how long a caller was on.
std::string Duration(int64_t ms) {
  const int64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lldm%02llds", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// One line a caller's coming and going, on standard output at once, so that the
// journal shows who was on.
void SayOfCaller(int node, const std::string& who, const std::string& what) {
  std::printf("tvxlisten: node %d: %s %s\n", node, who.c_str(), what.c_str());
  std::fflush(stdout);
}

// The board as an absolute path, and the door beside this tool unless one was named.
bool FindBoardAndDoor(Options& o) {
  char real[PATH_MAX];
  if (realpath(o.Board.c_str(), real) == nullptr) {
    std::fprintf(stderr, "tvxlisten: no board at %s\n", o.Board.c_str());
    return false;
  }
  o.Board = std::string(real) + "/";
  if (o.Door.empty()) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    dir = dir.substr(0, dir.find_last_of('/'));
    // Installed side by side; in a build tree the tools sit one folder down.
    o.Door = access((dir + "/tolvex").c_str(), X_OK) == 0 ? dir + "/tolvex" : dir + "/../tolvex";
  }
  return true;
}

void CatchStops() {
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // The listener's terminal closing ends its sessions as cleanly as Ctrl-C.
  sigaction(SIGHUP, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The listening socket: the one a systemd socket unit hands over as descriptor 3, or one
// of our own; -1 (said) when there is none.
int OpenServer(const Options& o) {
  const char* listenPid = std::getenv("LISTEN_PID");
  const bool handed = listenPid != nullptr && std::atol(listenPid) == getpid() &&
                      std::getenv("LISTEN_FDS") != nullptr &&
                      std::atoi(std::getenv("LISTEN_FDS")) >= 1;
  int server = handed ? 3 : Listen(o.Bind, o.Port);
  if (handed) fcntl(server, F_SETFD, FD_CLOEXEC);
  if (server < 0) {
    std::fprintf(stderr, "tvxlisten: cannot listen on %s:%d: %s\n", o.Bind.c_str(), o.Port,
                 std::strerror(errno));
    return -1;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length);
  char shown[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &bound.sin_addr, shown, sizeof shown);
  std::printf("tvxlisten: telnet %s %d (nodes 1-%d, Ctrl-C to stop)\n", shown,
              ntohs(bound.sin_port), o.Nodes);
  std::fflush(stdout);
  return server;
}

// The address of a peer, as bytes to compare: any port, one address.
std::string PeerAddress(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
  }
  if (peer.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
  }
  return std::string();
}

// A connection the prompt has no room for: told why, then closed.
void Refuse(int fd, const std::string& why) {
  SendSome(fd, "\r\n" + why + " Please call again later.\r\n");
  close(fd);
}

// The callers at the name prompt and the sessions on the board's lines.
class Lobby {
 public:
  Lobby(const Options& o, int server)
      : o_(o),
        server_(server),
        sessions_(static_cast<size_t>(o.Nodes) + 1, 0),
        on_(sessions_.size()),
        ended_([this](size_t node, int status) { Left(node, status); }) {}

  void Serve() {
    while (!stopping) {
      Reap(sessions_, ended_);
      const int64_t now = MonotonicMs();
      for (size_t i = callers_.size(); i-- > 0;)
        if (now >= callers_[i].Deadline) HangUp(i);
      int wait = 500;
      for (const Caller& c : callers_)
        wait = static_cast<int>(std::min<int64_t>(wait, std::max<int64_t>(c.Deadline - now, 0)));
      std::vector<pollfd> p{{server_, POLLIN, 0}};
      for (const Caller& c : callers_) p.push_back({c.Fd, POLLIN, 0});
      if (poll(p.data(), p.size(), wait) <= 0) continue;
      // Answers first: a caller hung up meanwhile leaves the list before a newcomer joins it.
      for (size_t i = callers_.size(); i-- > 0;)
        if (p[i + 1].revents != 0) TakeAnswer(i);
      if (p[0].revents != 0) Welcome();
    }
  }

  void Close() {
    for (size_t i = callers_.size(); i-- > 0;) HangUp(i);
    close(server_);
    EndSessions(sessions_, ended_);
  }

 private:
  // `drain`: the caller's connection ends here, not in a door.
  void HangUp(size_t i, bool drain = true) {
    // Unread input would make the close a reset, which can lose the last words sent.
    char sink[4096];
    for (int n = 0; drain && n < 16 && recv(callers_[i].Fd, sink, sizeof sink, MSG_DONTWAIT) > 0;
         ++n) {
    }
    close(callers_[i].Fd);
    callers_.erase(callers_.begin() + static_cast<long>(i));
  }

  void TakeAnswer(size_t i) {
    std::string name;
    NameState state = ReadName(callers_[i], name);
    if (state == NameState::Gone) {
      HangUp(i);
      return;
    }
    if (state == NameState::Waiting) return;
    if (IsSysopName(o_.Board, name)) {
      SendSome(callers_[i].Fd, std::string("That name is taken.\r\n") + kPrompt);
      return;
    }
    Reap(sessions_, ended_);  // a caller who left a moment ago frees the line now
    int node = 0;
    for (int n = 1; n <= o_.Nodes && node == 0; ++n)
      if (sessions_[static_cast<size_t>(n)] == 0 && !NodeHeldElsewhere(o_.Board, n)) node = n;
    if (node == 0) {
      SendSome(callers_[i].Fd, "All lines are busy. Please call again later.\r\n");
      HangUp(i);
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      close(server_);
      RunSession(o_, callers_[i].Fd, node, name, callers_[i].Decoder, self_);
    }
    if (pid > 0) {
      sessions_[static_cast<size_t>(node)] = pid;
      OnLine& on = on_[static_cast<size_t>(node)];
      on.Who = DefuseLogText(name) + " from " + callers_[i].Shown;
      on.SinceMs = MonotonicMs();
      SayOfCaller(node, on.Who, "came in");
    }
    HangUp(i, pid < 0);
  }

  void Left(size_t node, int status) {
    const OnLine& on = on_[node];
    std::string how = "left after " + Duration(MonotonicMs() - on.SinceMs);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      how += ", the door's exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
      how += ", the door killed by signal " + std::to_string(WTERMSIG(status));
    SayOfCaller(static_cast<int>(node), on.Who, how);
  }

  void Welcome() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(server_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string address = PeerAddress(peer);
    size_t fromThere = 0;
    for (const Caller& c : callers_) fromThere += c.Address == address ? 1 : 0;
    if (callers_.size() >= kMaxWaiting || fromThere >= kMaxWaitingFromOneAddress) {
      Refuse(fd, callers_.size() >= kMaxWaiting ? "Too many callers are at the name prompt."
                                                : "Too many calls from your address.");
      return;
    }
    callers_.push_back(Caller());
    callers_.back().Fd = fd;
    callers_.back().Address = address;
    callers_.back().Shown = ShownAddress(peer);
    callers_.back().Deadline = MonotonicMs() + int64_t{o_.NameSeconds} * 1000;
    Greet(callers_.back());
  }

  const Options& o_;
  const int server_;
  std::vector<pid_t> sessions_;
  // Who is on each node's session, for the line when they leave.
  struct OnLine {
    std::string Who;
    int64_t SinceMs = 0;
  };
  std::vector<OnLine> on_;
  const SessionEnded ended_;
  std::vector<Caller> callers_;
  const pid_t self_ = getpid();
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage(stderr);
    return 2;
  }
  if (!FindBoardAndDoor(o)) return 1;
  CatchStops();
  const int server = OpenServer(o);
  if (server < 0) return 1;
  Lobby lobby(o, server);
  lobby.Serve();
  lobby.Close();
  std::printf("tvxlisten: stopped\n");
  return 0;
}
