// A host's addresses for a stream socket, asked on a thread of its own: neither a stop
// nor a resolver that never answers holds up the wait of the one who asked.
#pragma once
#include <memory>
#include <string>

struct addrinfo;

namespace tvx {

class NameLookup {
 public:
  NameLookup() = default;
  // A thread still asking finishes on its own and drops its half of the lookup then.
  ~NameLookup() = default;
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // Begins looking up `host` (a name or an address) at the numeric `port`. An address
  // needs no resolver and is answered at once; a name goes to the thread. False when no
  // thread could be had; the lookup is then done, with ErrorText saying why.
  bool Start(const std::string& host, const std::string& port);
  bool Done() const;
  // Readable once the thread has the answer; -1 when there is no thread to wait for.
  int WakeFd() const;
  // Waits for the answer; false when a stop (WaitMustEnd) comes first.
  bool WaitUnlessStopped();
  // Once done: the addresses in the resolver's order, or null with ErrorText.
  const addrinfo* Addresses() const;
  std::string ErrorText() const;

 private:
  struct Job;
  std::shared_ptr<Job> job_;
};

}  // namespace tvx
