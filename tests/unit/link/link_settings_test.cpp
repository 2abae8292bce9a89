#include "link/link_settings.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

// Order matters here: irc_channel opens a channel and the channel keys after it belong to that
// one, so #games is still open at the end. The fault cases count on these sixteen lines, the
// remark included.
const char* const kGood =
    "# two channels\n"
    "ra_directory = /srv/bbs/ra\n"
    "chat_directory = /srv/bbs/chat\n"
    "exchange_type = 3\n"
    "server = irc.one.example:6697\n"
    "server = irc.two.example\n"
    "tls = yes\n"
    "nick = RetroBBS\n"
    "board_notices = notice\n"
    "send_rate = 0.5\n"
    "irc_channel = #retro\n"
    "node = 12\n"
    "board_channel = 3\n"
    "irc_channel = #games\n"
    "node = 13\n"
    "name = Games on IRC\n";

TEST(LinkSettings, AGoodFileGivesEveryKey) {
  LinkSettings s;
  std::string error;
  ASSERT_TRUE(ParseLinkSettings(kGood, s, error)) << error;
  // The text gives both directories without a closing slash; the parser adds it.
  EXPECT_EQ(s.RaDirectory, "/srv/bbs/ra/");
  EXPECT_EQ(s.ChatDirectory, "/srv/bbs/chat/");
  EXPECT_EQ(s.ExchangeType, 3);
  ASSERT_EQ(s.Servers.size(), 2u);
  EXPECT_EQ(s.Servers[0].Port, 6697);
  EXPECT_EQ(s.Servers[1].Port, 6697);  // TLS's port where none is given
  EXPECT_TRUE(s.Tls);
  EXPECT_EQ(s.BoardNotices, NoticeForm::Notice);
  EXPECT_DOUBLE_EQ(s.SendRate, 0.5);
  ASSERT_EQ(s.Channels.size(), 2u);
  EXPECT_EQ(s.Channels[0].IrcChannel, "#retro");
  EXPECT_EQ(s.Channels[0].Node, 12);
  EXPECT_EQ(s.Channels[0].BoardChannel, 3);
  EXPECT_EQ(s.Channels[0].Name, "IRC #retro");  // the name when none is given
  EXPECT_EQ(s.Channels[1].Name, "Games on IRC");
  // #games names no board_channel, so this is the value a channel gets by itself.
  EXPECT_EQ(s.Channels[1].BoardChannel, 1);
  EXPECT_FALSE(s.HoldsSecret());
}

// Each key lands in its own field, none in another's.
TEST(LinkSettings, EachKeyLandsInItsOwnField) {
  // Got turns the field into text, so that numbers and switches can be compared with Want too. It
  // is a plain function pointer: its lambdas can capture nothing.
  struct Case {
    const char* Line;
    std::string (*Got)(const LinkSettings&);
    const char* Want;
  } cases[] = {
      {"user = bbs", [](const LinkSettings& s) { return s.User; }, "bbs"},
      {"real_name = The Board", [](const LinkSettings& s) { return s.RealName; }, "The Board"},
      {"password = p1", [](const LinkSettings& s) { return s.Password; }, "p1"},
      {"ca_file = /etc/ca.pem", [](const LinkSettings& s) { return s.CaFile; }, "/etc/ca.pem"},
      {"log_file = /var/log/x", [](const LinkSettings& s) { return s.LogFile; }, "/var/log/x"},
      {"sasl_user = u\nsasl_password = w",
       [](const LinkSettings& s) { return s.SaslUser + "/" + s.SaslPassword; }, "u/w"},
      {"log_style = 2", [](const LinkSettings& s) { return std::to_string(s.LogStyle); }, "2"},
      {"queue_lines = 77", [](const LinkSettings& s) { return std::to_string(s.QueueLines); },
       "77"},
      {"send_burst = 9", [](const LinkSettings& s) { return std::to_string(int(s.SendBurst)); },
       "9"},
      {"show_irc_joins = yes",
       [](const LinkSettings& s) { return std::string(s.ShowIrcJoins ? "on" : "off"); }, "on"},
      {"channel_key = sesame", [](const LinkSettings& s) { return s.Channels.back().ChannelKey; },
       "sesame"},
      {"set_topic = no",
       [](const LinkSettings& s) {
         // The added line falls under #games, the last channel. #retro, the first, must keep its
         // own yes, hence "no/yes".
         return std::string(s.Channels.back().SetTopic ? "yes" : "no") +
                (s.Channels.front().SetTopic ? "/yes" : "/no");
       },
       "no/yes"},
  };
  for (const Case& c : cases) {
    LinkSettings s;
    std::string error;
    ASSERT_TRUE(ParseLinkSettings(std::string(kGood) + c.Line + "\n", s, error)) << c.Line << error;
    EXPECT_EQ(c.Got(s), c.Want) << c.Line;
    const std::string texts = s.User + "|" + s.RealName + "|" + s.Password + "|" + s.CaFile + "|" +
                              s.LogFile + "|" + s.SaslUser + "|" + s.SaslPassword;
    // The first and last places found are the same when Want occurs once, or not at all, as for a
    // key with no field in this list. A value that also landed in a second field would make them
    // differ. Want must therefore not occur twice by chance, for example in another field's
    // default.
    EXPECT_EQ(texts.find(c.Want) == texts.rfind(c.Want), true) << c.Line << " in two fields";
  }
}

TEST(LinkSettings, FaultsAreNamedByLineAndKeyAndNothingIsTaken) {
  struct Case {
    std::string Extra;
    const char* Says;
  } cases[] = {
      {"node = 100\n", "line 17: node: a board line, 1 to 99"},
      {"node = 12x\n", "node: a board line"},
      {"node = -1\n", "node: a board line"},
      {"nick = two words\n", "nick: one word"},
      {"irc_channel = retro\n", "irc_channel: a channel name"},
      {"irc_channel = #x\nnode = 12\n", "node 12 is already #retro's"},
      {"irc_channel = #retro\nnode = 14\n", "#retro: linked twice"},
      {"irc_channel = #y\n", "#y: node: missing"},
      {"exchange_type = 2\n", "exchange_type: 0 (mailbox files) or 3"},
      {"colour = 7\n", "colour: unknown key"},
      {"just words\n", "line 17: not `key = value`"},
      {"server = host:99999\n", "server: host or host:port"},
      {"sasl_user = me\n", "give both or neither"},
      {"name = " + std::string(36, 'n') + "\n", "name: 1 to 35 characters"},
  };
  for (const Case& c : cases) {
    LinkSettings s;
    // A value that kGood does not hold: its nick is RetroBBS, so a parse that stored anything
    // before it failed would show here.
    s.Nick = "untouched";
    std::string error;
    EXPECT_FALSE(ParseLinkSettings(kGood + c.Extra, s, error)) << c.Extra;
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Extra << " gave " << error;
    EXPECT_EQ(s.Nick, "untouched");
  }
  LinkSettings s;
  std::string error;
  // One parse reports all of these together: the misplaced key with its line number, and what the
  // whole text lacks without one. The parser may not stop at the first fault.
  EXPECT_FALSE(ParseLinkSettings("node = 3\n", s, error));
  for (const char* says : {"line 1: node: belongs to a linked channel", "ra_directory: missing",
                           "server: missing", "nick: missing", "no linked channel"})
    EXPECT_NE(error.find(says), std::string::npos) << says;
}

TEST(LinkSettings, APasswordFileOthersCanReadIsRefused) {
  LinkSettings s;
  std::string error;
  ASSERT_TRUE(ParseLinkSettings(std::string(kGood) + "password = secret\n", s, error));
  EXPECT_TRUE(s.HoldsSecret());
  EXPECT_TRUE(SecretFileModeSafe(0600));
  EXPECT_TRUE(SecretFileModeSafe(0400));
  // Read permission for the group alone or for others alone is enough to refuse the file.
  EXPECT_FALSE(SecretFileModeSafe(0640));
  EXPECT_FALSE(SecretFileModeSafe(0604));
  EXPECT_FALSE(SecretFileModeSafe(0644));
}

}  // namespace
}  // namespace tvx
