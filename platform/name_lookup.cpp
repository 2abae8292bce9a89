/*
 * Start first tries the host as a literal address on the calling thread; only when that gives
 * EAI_NONAME does a detached thread ask again with names allowed. Both sides share one Job: the
 * thread fills in the result, sets Done, then writes a byte to the pipe for whoever polls WakeFd.
 * Addresses and ErrorText look at Done before they touch the result.
 */
#include "platform/name_lookup.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/shared_file.h"
#include "platform/signals.h"

namespace tvx {

// Shared with the thread: whichever side finishes last drops it.
struct NameLookup::Job {
  std::string Host, Port;
  addrinfo Hints{};
  addrinfo* Found = nullptr;
  int Result = EAI_SYSTEM;
  int Errno = 0;  // the resolver's, for EAI_SYSTEM
  std::string Failure;
  std::atomic<bool> Done{false};
  // Both ends stay -1 for a literal address, which needs no wake-up.
  int Wake[2] = {-1, -1};

  void Ask() {
    Result = ::getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &Found);
    // Taken at once and on the asking thread, since errno is per thread and later calls may change
    // it.
    Errno = errno;
  }
  ~Job() {
    if (Found != nullptr) ::freeaddrinfo(Found);
    for (int fd : Wake)
      if (fd >= 0) ::close(fd);
  }
};

bool NameLookup::Start(const std::string& host, const std::string& port) {
  auto job = std::make_shared<Job>();
  job_ = job;
  job->Host = host;
  job->Port = port;
  job->Hints.ai_family = AF_UNSPEC;
  job->Hints.ai_socktype = SOCK_STREAM;
  job->Hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  job->Ask();
  // Any other result is final, failures included; EAI_NONAME here means the text is no literal
  // address.
  if (job->Result != EAI_NONAME) {
    job->Done.store(true);
    return true;
  }
  job->Hints.ai_flags &= ~AI_NUMERICHOST;
  if (::pipe2(job->Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    job->Failure = SystemErrorText(errno);
    job->Done.store(true);
    return false;
  }
  try {
    // The captured copy keeps the Job and its pipe alive even if the NameLookup is destroyed
    // first.
    std::thread([job] {
      job->Ask();
      // Done comes before the byte, so a reader woken by the pipe finds the answer ready.
      job->Done.store(true, std::memory_order_release);
      char byte = 1;
      ssize_t ignored = ::write(job->Wake[1], &byte, 1);
      (void)ignored;
    }).detach();
  } catch (const std::system_error&) {
    job->Failure = "no thread for the name lookup";
    job->Done.store(true);
    return false;
  }
  return true;
}

bool NameLookup::Done() const {
  return job_ == nullptr || job_->Done.load(std::memory_order_acquire);
}

int NameLookup::WakeFd() const {
  // Without its thread nothing will ever be written.
  return job_ == nullptr || !job_->Failure.empty() ? -1 : job_->Wake[0];
}

bool NameLookup::WaitUnlessStopped() {
  while (!Done()) {
    if (WaitMustEnd()) return false;
    pollfd p[2] = {{job_->Wake[0], POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    // Bounded: the signal's wake-up may have been taken by an earlier look.
    ::poll(p, p[1].fd >= 0 ? 2 : 1, 250);
  }
  return true;
}

const addrinfo* NameLookup::Addresses() const {
  // The list belongs to the Job, so a caller that drops the lookup must copy the addresses first.
  if (!Done() || job_ == nullptr || !job_->Failure.empty() || job_->Result != 0) return nullptr;
  return job_->Found;
}

std::string NameLookup::ErrorText() const {
  if (job_ == nullptr) return "no name looked up";
  if (!Done()) return "name lookup under way";
  if (!job_->Failure.empty()) return job_->Failure;
  if (job_->Result == EAI_SYSTEM) return SystemErrorText(job_->Errno);
  return job_->Result == 0 ? std::string() : ::gai_strerror(job_->Result);
}

}  // namespace tvx
