/*
 * Runs settings texts through ParseWebSettings and checks the fields it fills, the defaults it
 * leaves and the messages it gives. A channel line opens a published channel, and the node and
 * name lines after it belong to that channel until the next one opens. A text with a fault must
 * leave the caller's settings as they were.
 */
#include "web/web_settings.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(WebSettings, DefaultsAreLoopbackAndNothingPublishedNoGuests) {
  WebSettings s;
  std::string error;
  ASSERT_TRUE(ParseWebSettings("ra_directory = /bbs\n", s, error)) << error;
  EXPECT_EQ(s.RaDirectory, "/bbs/");
  // No chat directory was given, so it follows the RA directory, closing slash included.
  EXPECT_EQ(s.ChatDirectory, "/bbs/");
  EXPECT_EQ(s.ListenHost, "127.0.0.1");
  EXPECT_EQ(s.ListenPort, 8080);
  EXPECT_TRUE(s.Channels.empty());
  EXPECT_FALSE(s.GuestsOn);
  EXPECT_FALSE(s.TlsOn());
}

TEST(WebSettings, PublishedChannelsTakeTheirOwnKeys) {
  WebSettings s;
  std::string error;
  ASSERT_TRUE(
      ParseWebSettings("ra_directory = /bbs\nchat_directory = /bbs/chat\n"
                       "listen = [::1]:9000\nguests = yes\nguest_limit = 3\n"
                       "channel = 1\nnode = 90\nchannel = 7\nnode = 91\nname = Web seven\n",
                       s, error))
      << error;
  EXPECT_EQ(s.ListenHost, "::1");
  EXPECT_EQ(s.ListenPort, 9000);
  ASSERT_EQ(s.Channels.size(), 2u);
  EXPECT_EQ(s.Channels[0].Node, 90);
  EXPECT_EQ(s.Channels[0].Name, "Web");
  EXPECT_EQ(s.Channels[1].BoardChannel, 7);
  EXPECT_EQ(s.Channels[1].Name, "Web seven");
  // The result points into Channels and is not a copy, so it holds only while that vector is
  // unchanged.
  EXPECT_EQ(s.Published(7), &s.Channels[1]);
  EXPECT_EQ(s.Published(2), nullptr);
  EXPECT_TRUE(s.GuestsOn);
  EXPECT_EQ(s.GuestLimit, 3u);
}

TEST(WebSettings, EveryFaultIsNamedAndNothingIsTaken) {
  struct Case {
    const char* Text;
    const char* Fault;
  };
  const Case cases[] = {
      {"listen = 127.0.0.1:70000\n", "line 2: listen: host:port"},
      {"node = 5\n", "line 2: node: belongs to a published channel"},
      {"channel = 100\nnode = 5\n", "line 2: channel: a board channel, 1 to 99"},
      {"channel = 1\n", "channel 1: node: missing"},
      {"channel = 1\nnode = 5\nchannel = 2\nnode = 5\n",
       "channel 2: node 5 is already channel 1's"},
      {"channel = 1\nnode = 5\nchannel = 1\nnode = 6\n", "channel 1: published twice"},
      {"tls_certificate = /c.pem\n", "tls_certificate, tls_key: give both or neither"},
      {"guests = maybe\n", "line 2: guests: yes or no"},
      {"colour = red\n", "line 2: colour: unknown key"},
      {"just words\n", "line 2: not `key = value`"},
  };
  for (const Case& c : cases) {
    WebSettings s;
    s.Title = "untouched";
    std::string error;
    EXPECT_FALSE(ParseWebSettings(std::string("ra_directory = /bbs\n") + c.Text, s, error))
        << c.Text;
    EXPECT_NE(error.find(c.Fault), std::string::npos) << c.Text << " gave " << error;
    EXPECT_EQ(s.Title, "untouched");
  }
}

}  // namespace
}  // namespace tvx
