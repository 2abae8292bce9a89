#include "platform/shell_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace tvx {

namespace {

std::vector<std::string> ShellCandidates() {
  std::vector<std::string> out;
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') out.emplace_back(value);
  }
  out.emplace_back("/bin/sh");
  return out;
}

void WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

bool RunCommandShell() {
  return RunCommandShell(-1);
}

bool RunCommandShell(int terminalFd) {
  // Built before the fork: the child only calls what is safe there.
  std::vector<std::string> shells = ShellCandidates();
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  // The child reports a failed exec through this pipe; a clean exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;

  // While the shell has the terminal, its Ctrl-C is the shell's, not a break of the door.
  struct sigaction ignore = {};
  struct sigaction oldInt = {};
  struct sigaction oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &deflt, nullptr);
    if (terminalFd >= 0) {
      for (int target = 0; target <= 2; ++target) {
        if (terminalFd != target) dup2(terminalFd, target);
      }
    }
    // The caller's line and the door's files stay out of the shell.
    for (int fd = 3; fd < maxFd; ++fd) {
      if (fd != report[1]) close(fd);
    }
    int err = ENOENT;
    for (const std::string& shell : shells) {
      char* argv[] = {const_cast<char*>(shell.c_str()), nullptr};
      if (shell.find('/') != std::string::npos) {
        execv(shell.c_str(), argv);
      } else {
        execvp(shell.c_str(), argv);
      }
      err = errno;
    }
    WriteAll(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  bool started = false;
  if (pid > 0) {
    int err = 0;
    ssize_t got;
    do {
      got = read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    started = got == 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return started;
}

}  // namespace tvx
