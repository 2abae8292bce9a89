#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvx {

// A child process that runs `body` and reports its result byte on a pipe, so the
// parent can tell "still waiting" from "done" without ever hanging itself.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Inherited descriptors share the parent's locks; the child must not keep them.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != fds[1]) close(fd);
      char result = static_cast<char>(body());
      if (write(fds[1], &result, 1) != 1) _exit(2);
      _exit(0);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  // The child's result, or -1 when it has not finished within the time.
  int ResultWithin(int millis) {
    if (result_ >= 0) return result_;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, millis) != 1) return -1;
    char c;
    if (read(fd_, &c, 1) != 1) return -2;
    result_ = static_cast<unsigned char>(c);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return result_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int result_ = -1;
};

}  // namespace tvx
