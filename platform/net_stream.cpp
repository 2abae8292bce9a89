/*
 * Carries one non-blocking TCP connection, plain or under TLS, from host name to flowing bytes as
 * a state machine. Connect starts the lookup, TakeLookup copies the addresses found, and
 * ConnectNext tries them in order until one is under way. Service, called after each poll, then
 * moves through Connecting and Handshaking to Ready, where it reads into one string and writes
 * from the other. Fd and WantsWrite say what the next poll should watch. Errors that end the
 * connection go through Fail, which stores the reason and closes everything.
 */
#include "platform/net_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/name_lookup.h"

namespace tvx {

namespace {

// Empties OpenSSL's error queue for this thread, so a reason reported here does not turn up again
// in a later failure.
std::string SslErrors() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? std::string("TLS failed") : out;
}

}  // namespace

// Room for an IPv4 or IPv6 address; Length keeps the size the resolver gave, which connect needs.
struct NetStream::Address {
  sockaddr_storage Bytes{};
  socklen_t Length = 0;
};

// Defined here, not in the header, because the members hold Address and NameLookup, which are
// complete types only in this file.
NetStream::NetStream() = default;

NetStream::~NetStream() {
  Close();
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

int NetStream::Fd() const {
  if (state_ == State::Resolving) return lookup_->WakeFd();
  return fd_;
}

// Every handle is reset after release, so a second Close does nothing. ctx_ and failure_ are left
// alone: the reason stays readable after the connection is gone.
void NetStream::Close() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lookup_.reset();
  addresses_.clear();
  state_ = State::Closed;
  tlsWantsWrite_ = false;
  moreToRead_ = false;
}

bool NetStream::Fail(const std::string& why) {
  failure_ = why;
  Close();
  return false;
}

bool NetStream::Connect(const std::string& host, uint16_t port, bool tls,
                        const std::string& caFile) {
  Close();
  failure_.clear();
  lastError_.clear();
  host_ = host;
  tls_ = tls;
  caFile_ = caFile;
  lookup_ = std::make_unique<NameLookup>();
  // A name is looked up on a thread, so the poll goes on meanwhile; an address at once.
  if (!lookup_->Start(host, std::to_string(port))) return Fail(host + ": " + lookup_->ErrorText());
  state_ = State::Resolving;
  // True while the answer is pending; an address, or a name already answered, goes straight on to
  // connecting.
  return !lookup_->Done() || TakeLookup();
}

bool NetStream::TakeLookup() {
  const addrinfo* found = lookup_->Addresses();
  if (found == nullptr) return Fail(host_ + ": " + lookup_->ErrorText());
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.Bytes, a->ai_addr, a->ai_addrlen);
    address.Length = a->ai_addrlen;
    addresses_.push_back(address);
  }
  // The list was copied above, so the lookup can go. State is still Resolving here, and Fd would
  // use the null lookup_; ConnectNext leaves that state before returning, by Connecting or by
  // Fail.
  lookup_.reset();
  nextAddress_ = 0;
  return ConnectNext();
}

bool NetStream::ConnectNext() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const std::string service = std::to_string(Port());
  while (nextAddress_ < addresses_.size()) {
    // Stepped before the try, so a failing address is not tried twice. With three addresses, if
    // the first is refused at once and the second is in progress, nextAddress_ is 2 and a later
    // failure goes on to the third.
    const size_t i = nextAddress_++;
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&addresses_[i].Bytes);
    int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError_ = std::strerror(errno);
      continue;
    }
    // EINPROGRESS is the usual answer of a non-blocking connect; Service learns the outcome later.
    if (::connect(fd, address, addresses_[i].Length) == 0 || errno == EINPROGRESS) {
      fd_ = fd;
      break;
    }
    lastError_ = std::strerror(errno);
    ::close(fd);
  }
  if (fd_ < 0)
    return Fail(host_ + ":" + service + ": " + (lastError_.empty() ? "no address" : lastError_));
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  state_ = State::Connecting;
  return !tls_ || StartTls();
}

uint16_t NetStream::Port() const {
  if (addresses_.empty()) return 0;
  const sockaddr_storage& a = addresses_.front().Bytes;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

bool NetStream::StartTls() {
  if (ctx_ == nullptr) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) return Fail(SslErrors());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    const bool loaded = caFile_.empty()
                            ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                            : SSL_CTX_load_verify_locations(ctx_, caFile_.c_str(), nullptr) == 1;
    if (!loaded) {
      const std::string why =
          (caFile_.empty() ? "system certificates" : caFile_) + ": " + SslErrors();
      // A context without certificates must not be kept: the next StartTls would find it set and
      // skip the loading.
      SSL_CTX_free(ctx_);
      ctx_ = nullptr;
      return Fail(why);
    }
  }
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr) return Fail(SslErrors());
  // Service drops the written part of `out` and retries with the rest, which may have moved in
  // memory; without these modes OpenSSL could refuse such a retry.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A name is sent to say which certificate we want; an address is not (TLS has no room for one).
  in6_addr ignored;
  if (::inet_pton(AF_INET, host_.c_str(), &ignored) != 1 &&
      ::inet_pton(AF_INET6, host_.c_str(), &ignored) != 1)
    SSL_set_tlsext_host_name(ssl_, host_.c_str());
  // The certificate must name the host (or address) we asked for, not merely be signed.
  SSL_set1_host(ssl_, host_.c_str());
  SSL_set_fd(ssl_, fd_);
  return true;
}

bool NetStream::WantsWrite() const {
  return state_ == State::Connecting || tlsWantsWrite_;
}

// True means finished or still under way; state_ tells which. The error queue is cleared first
// because SSL_get_error also looks at it, and an old entry would pass for a new failure.
bool NetStream::Handshake() {
  ERR_clear_error();
  int rc = SSL_connect(ssl_);
  if (rc == 1) {
    state_ = State::Ready;
    tlsWantsWrite_ = false;
    return true;
  }
  int e = SSL_get_error(ssl_, rc);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    tlsWantsWrite_ = e == SSL_ERROR_WANT_WRITE;
    return true;
  }
  // Read before Fail, which frees ssl_.
  const long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK)
    return Fail(host_ + ": certificate not trusted: " + X509_verify_cert_error_string(verify));
  return Fail(host_ + ": TLS handshake failed: " + SslErrors());
}

bool NetStream::Service(std::string& in, std::string& out) {
  if (state_ == State::Closed) return false;
  if (state_ == State::Resolving) {
    if (!lookup_->Done()) return true;
    if (!TakeLookup()) return false;
  }
  if (state_ == State::Connecting) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so this one result decides.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == EINPROGRESS || err == EALREADY) return true;
    if (err != 0) {
      // The name's other addresses in turn (a host may answer on IPv4 only).
      lastError_ = std::strerror(err);
      // True here means another address is being tried, not that this one connected.
      return ConnectNext();
    }
    // Still under way when the socket is not yet writable.
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) {
      if (errno == ENOTCONN) return true;
      return Fail(host_ + ": " + std::strerror(errno));
    }
    state_ = ssl_ != nullptr ? State::Handshaking : State::Ready;
  }
  if (state_ == State::Handshaking && !Handshake()) return false;
  if (state_ != State::Ready) return true;

  char buf[4096];
  size_t taken = 0;
  moreToRead_ = false;
  for (;;) {
    // Checked before each read, so the last one may pass the bound: at 16383 bytes taken, another
    // 4096 can still come, 20479 in all.
    if (taken >= kNetReadMax) {
      moreToRead_ = true;
      break;
    }
    if (ssl_ != nullptr) {
      ERR_clear_error();
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n > 0) {
        in.append(buf, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
        continue;
      }
      int e = SSL_get_error(ssl_, n);
      if (e == SSL_ERROR_WANT_READ) break;
      if (e == SSL_ERROR_WANT_WRITE) {
        tlsWantsWrite_ = true;
        break;
      }
      if (e == SSL_ERROR_ZERO_RETURN) return Fail(host_ + ": closed by the server");
      return Fail(host_ + ": " +
                  (e == SSL_ERROR_SYSCALL ? std::string("connection lost") : SslErrors()));
    }
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
      // A short read is all there was: no second call just to hear "would block".
      if (static_cast<size_t>(n) < sizeof buf) break;
      continue;
    }
    // A close that follows a short read is met here on the next call, after the caller has had
    // those bytes.
    if (n == 0) return Fail(host_ + ": closed by the server");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return Fail(host_ + ": " + std::strerror(errno));
  }
  // Cleared before writing, so an emptied `out` does not keep the poll waking for a socket that is
  // merely writable.
  tlsWantsWrite_ = false;
  while (!out.empty()) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      int n = SSL_write(ssl_, out.data(), static_cast<int>(out.size()));
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        continue;
      }
      int e = SSL_get_error(ssl_, n);
      if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
        tlsWantsWrite_ = true;
        break;
      }
      return Fail(host_ + ": " + SslErrors());
    }
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE that could
    // end the program. If 6000 of 10000 bytes are taken, the other 4000 stay in `out` for the next
    // round.
    ssize_t n = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      tlsWantsWrite_ = true;  // wait for writable, TLS or not
      break;
    }
    return Fail(host_ + ": " + std::strerror(errno));
  }
  return true;
}

}  // namespace tvx
