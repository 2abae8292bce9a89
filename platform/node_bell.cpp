#include "platform/node_bell.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tvx {

namespace {

// "\0tolvex-bell:<node>:<pool>"; the length given counts only the bytes of the name. The
// node comes first, so that a pool name too long for the address cannot cut it off.
socklen_t BellAddress(const std::string& pool, uint16_t node, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string name = "tolvex-bell:" + std::to_string(node) + ":" + pool;
  const size_t room = sizeof address.sun_path - 1;
  const size_t length = name.size() < room ? name.size() : room;
  std::memcpy(address.sun_path + 1, name.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

NodeBell::~NodeBell() {
  if (listenFd_ >= 0) close(listenFd_);
  if (sendFd_ >= 0) close(sendFd_);
}

bool NodeBell::Listen(const std::string& pool, uint16_t node) {
  pool_ = pool;
  if (listenFd_ >= 0 || node < 1 || node > 99) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  // Each ring then says who sent it.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    close(fd);
    return false;
  }
  sockaddr_un address;
  const socklen_t length = BellAddress(pool, node, address);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return false;
  }
  listenFd_ = fd;
  return true;
}

void NodeBell::Ring(uint16_t node) {
  if (pool_.empty() || node < 1 || node > 99) return;
  if (sendFd_ < 0) sendFd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sendFd_ < 0) return;
  sockaddr_un address;
  const socklen_t length = BellAddress(pool_, node, address);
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
  for (;;) {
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
      if (sender.uid == getuid()) rung = true;
    }
  }
  return rung;
}

}  // namespace tvx
