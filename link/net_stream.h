// A TCP connection to an IRC server, in the clear or under TLS, driven by the
// program's one poll: nothing here ever waits.
#pragma once
#include <cstdint>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tvx {

class NetStream {
 public:
  NetStream() = default;
  ~NetStream();
  NetStream(const NetStream&) = delete;
  NetStream& operator=(const NetStream&) = delete;

  // Begins the connection (the name lookup is the one step that may take a while).
  // False with FailureText() when it cannot even begin.
  bool Connect(const std::string& host, uint16_t port, bool tls, const std::string& caFile);
  void Close();
  int Fd() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  // Connected (and the TLS handshake done): lines may flow.
  bool Ready() const { return state_ == State::Ready; }
  // What the poll must wait for: readable always, writable while connecting or output waits.
  bool WantsWrite() const;
  // After the poll: moves the connection on, reads what came into `in`, writes what it
  // can of `out` (taking it off). False when the connection is gone (FailureText says why).
  bool Service(std::string& in, std::string& out);
  const std::string& FailureText() const { return failure_; }

 private:
  enum class State { Closed, Connecting, Handshaking, Ready };
  bool Fail(const std::string& why);
  bool Handshake();
  int fd_ = -1;
  State state_ = State::Closed;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool tlsWantsWrite_ = false;
  std::string host_;
  std::string failure_;
};

}  // namespace tvx
