#include "platform/node_bell.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tvx {

namespace {

// Rings taken by one look at most: whatever came beyond them says no more.
constexpr int kRingsPerTake = 64;

std::string SocketName(uint16_t node) {
  const char digits[] = {char('0' + node / 10), char('0' + node % 10), '\0'};
  return std::string("NODE") + digits;
}

// The socket's address: its path, or when that is too long for an address, the same
// file reached through the directory's descriptor.
bool BellAddress(const std::string& directory, int dirFd, uint16_t node, sockaddr_un& address,
                 socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = directory + "/" + SocketName(node);
  if (path.size() >= sizeof address.sun_path)
    path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + SocketName(node);
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

}  // namespace

NodeBell::~NodeBell() {
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlinkat(dirFd_, SocketName(listenNode_).c_str(), 0);
  }
  if (sendFd_ >= 0) close(sendFd_);
  if (dirFd_ >= 0) close(dirFd_);
}

bool NodeBell::Open(const std::string& directory) {
  if (dirFd_ >= 0) return true;
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    failure_ = dir + ": " + std::strerror(errno);
    return false;
  }
  // Not followed if a link: the checks below are of the directory itself.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    failure_ = dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    failure_ = dir + ": not a directory that only this user may enter";
    close(fd);
    return false;
  }
  dirFd_ = fd;
  directory_ = dir;
  return true;
}

bool NodeBell::Listen(uint16_t node) {
  if (dirFd_ < 0 || listenFd_ >= 0 || node < 1 || node > 99) return false;
  sockaddr_un address;
  socklen_t length;
  if (!BellAddress(directory_, dirFd_, node, address, length)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket left by a node that was killed answers nobody; one that answers is a live
  // node's, and stays.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    close(fd);
    return false;
  }
  if (errno == ECONNREFUSED) unlinkat(dirFd_, SocketName(node).c_str(), 0);
  const int on = 1;
  // Each ring then says who sent it.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return false;
  }
  listenFd_ = fd;
  listenNode_ = node;
  return true;
}

void NodeBell::Ring(uint16_t node) {
  if (dirFd_ < 0 || node < 1 || node > 99) return;
  if (sendFd_ < 0) sendFd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sendFd_ < 0) return;
  sockaddr_un address;
  socklen_t length;
  if (!BellAddress(directory_, dirFd_, node, address, length)) return;
  const char ring = 1;
  // Nobody listening, or a queue already full of rings: either way nothing more to do.
  ssize_t sent;
  do
    sent = sendto(sendFd_, &ring, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address), length);
  while (sent < 0 && errno == EINTR);
}

bool NodeBell::TakeRings() {
  if (listenFd_ < 0) return false;
  bool rung = false;
  for (int taken = 0; taken < kRingsPerTake; ++taken) {
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(listenFd_, &message, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
      ucred sender;
      std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
      if (sender.uid == geteuid()) rung = true;
    }
  }
  return rung;
}

}  // namespace tvx
