#include "platform/name_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <string>

namespace tvx {
namespace {

bool HasLoopback(const addrinfo* found, uint16_t port) {
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_socktype != SOCK_STREAM) return false;
    if (a->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      if (ntohl(v4->sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(v4->sin_port) == port) return true;
    }
    if (a->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) && ntohs(v6->sin6_port) == port) return true;
    }
  }
  return false;
}

// An address is answered at once, with no thread to wait for.
TEST(NameLookupTest, AnAddressIsAnsweredAtOnce) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    NameLookup lookup;
    ASSERT_TRUE(lookup.Start(host, "6667")) << host;
    EXPECT_TRUE(lookup.Done()) << host;
    EXPECT_EQ(lookup.WakeFd(), -1) << host;
    EXPECT_TRUE(HasLoopback(lookup.Addresses(), 6667)) << host << ": " << lookup.ErrorText();
  }
}

// A name goes to the thread, which says on WakeFd that the answer is there.
TEST(NameLookupTest, ANameIsAnsweredOnTheThreadAndWakesThePoll) {
  NameLookup lookup;
  ASSERT_TRUE(lookup.Start("localhost", "2323"));
  ASSERT_GE(lookup.WakeFd(), 0);
  pollfd p{lookup.WakeFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, -1), 1);
  EXPECT_TRUE(lookup.Done());
  EXPECT_TRUE(lookup.WaitUnlessStopped());
  EXPECT_TRUE(HasLoopback(lookup.Addresses(), 2323)) << lookup.ErrorText();
}

// What cannot be looked up gives no addresses and the resolver's reason.
TEST(NameLookupTest, AFailureGivesNoAddressesAndAReason) {
  struct Case {
    const char* Host;
    const char* Port;
  };
  for (const Case& c : {Case{"127.0.0.1", "irc"}, Case{"localhost", "99999x"}}) {
    NameLookup lookup;
    lookup.Start(c.Host, c.Port);
    ASSERT_TRUE(lookup.WaitUnlessStopped()) << c.Host;
    EXPECT_EQ(lookup.Addresses(), nullptr) << c.Host << ":" << c.Port;
    EXPECT_FALSE(lookup.ErrorText().empty()) << c.Host << ":" << c.Port;
  }
}

}  // namespace
}  // namespace tvx
