// Preloaded into a door by the tests: a resolver whose server never answers, for names
// under .blocked.test (a minute, whatever signals come). It marks the file named by
// TVX_LOOKUP_MARK when such a lookup begins.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool Blocked(const char* node, const addrinfo* hints) {
  static const char kSuffix[] = ".blocked.test";
  if (node == nullptr || (hints != nullptr && (hints->ai_flags & AI_NUMERICHOST) != 0))
    return false;
  size_t n = std::strlen(node), s = sizeof kSuffix - 1;
  return n > s && std::strcmp(node + n - s, kSuffix) == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!Blocked(node, hints)) return real(node, service, hints, found);
  if (const char* mark = std::getenv("TVX_LOOKUP_MARK")) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  timespec left{60, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return EAI_AGAIN;
}
