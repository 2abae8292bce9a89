// A TCP connection to a server (the IRC link's), in the clear or under TLS, driven by
// the program's one poll: nothing here ever waits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tvx {

class NameLookup;

// What one Service call reads at most: a server that sends without end gets a turn of the
// program's loop, not all of its memory.
constexpr size_t kNetReadMax = 16384;

class NetStream {
 public:
  NetStream();
  ~NetStream();
  NetStream(const NetStream&) = delete;
  NetStream& operator=(const NetStream&) = delete;

  // Begins the connection; a name is looked up on a thread of its own, so that the
  // poll goes on meanwhile. False with FailureText() when it cannot even begin.
  bool Connect(const std::string& host, uint16_t port, bool tls, const std::string& caFile);
  void Close();
  // What to poll: the socket, or while the name is looked up the lookup's answer.
  int Fd() const;
  bool Open() const { return state_ != State::Closed; }
  bool Resolving() const { return state_ == State::Resolving; }
  // Connected (and the TLS handshake done): lines may flow.
  bool Ready() const { return state_ == State::Ready; }
  // What the poll must wait for: readable always, writable while connecting or output waits.
  bool WantsWrite() const;
  // After the poll: moves the connection on, reads what came into `in` (up to
  // kNetReadMax), writes what it can of `out` (taking it off). False when the connection
  // is gone (FailureText says why).
  bool Service(std::string& in, std::string& out);
  // The last Service stopped reading at its bound: more may wait, which the poll may not
  // show (TLS holds it already), so the next turn comes without a wait.
  bool MoreToRead() const { return moreToRead_; }
  const std::string& FailureText() const { return failure_; }

 private:
  enum class State { Closed, Resolving, Connecting, Handshaking, Ready };
  bool Fail(const std::string& why);
  // The next address in turn; false when none is left.
  bool ConnectNext();
  bool TakeLookup();
  uint16_t Port() const;
  bool StartTls();
  bool Handshake();
  struct Address;
  int fd_ = -1;
  std::unique_ptr<NameLookup> lookup_;
  std::vector<Address> addresses_;
  size_t nextAddress_ = 0;
  std::string lastError_;
  bool tls_ = false;
  std::string caFile_;
  State state_ = State::Closed;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool tlsWantsWrite_ = false;
  bool moreToRead_ = false;
  std::string host_;
  std::string failure_;
};

}  // namespace tvx
