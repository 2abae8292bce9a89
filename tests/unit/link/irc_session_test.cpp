/*
 * Runs an IrcSession without a network: server lines go in through Take, and what the session
 * sends or reports is collected in two lists by its callbacks. Begin opens the login, and the
 * lines taken afterwards drive it through nick changes, SASL and the joins to the counting of
 * channel members. The expected lists check the order as well as the content.
 */
#include "link/irc_session.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

class IrcSessionTest : public ::testing::Test {
 protected:
  IrcSession Session(IrcLogin login) {
    IrcSession s(std::move(login));
    // The last two bytes, CR and LF, are cut off so that the expected lists stay readable. The
    // callbacks capture the fixture and not the session, so they remain valid when s is returned
    // by value.
    s.Send = [this](const std::string& line) { sent_.push_back(line.substr(0, line.size() - 2)); };
    s.Said = [this](const std::string& c, const std::string& n, const std::string& t, bool notice) {
      said_.push_back(c + "|" + n + "|" + t + (notice ? "|notice" : ""));
    };
    // Shares said_ with the callback above, so the order of messages and movements is checked too.
    s.Moved = [this](const std::string& c, const std::string& n, bool joined) {
      said_.push_back(c + "|" + n + (joined ? "|in" : "|out"));
    };
    return s;
  }
  static IrcLogin Login() {
    IrcLogin l;
    l.Nick = "boardA";
    l.User = "tvxlink";
    l.RealName = "link";
    l.Channels = {{"#Retro", ""}, {"#keyed", "sesame"}};
    return l;
  }
  std::vector<std::string> sent_, said_;
};

TEST_F(IrcSessionTest, RegistersTakesAnotherNickWhenInUseAndJoinsOnWelcome) {
  IrcLogin login = Login();
  login.Password = "serverpw";
  IrcSession s = Session(login);
  s.Begin();
  // A refused nick is tried again with a number behind the original one: boardA, boardA1, boardA2.
  // The channels are joined only after 001.
  s.Take(":srv 433 * boardA :Nickname already in use");
  s.Take(":srv 433 * boardA1 :Nickname already in use");
  s.Take(":srv 001 boardA2 :Welcome");
  s.Take("PING :srv");
  const std::vector<std::string> expected = {
      "PASS :serverpw", "NICK :boardA", "USER tvxlink 0 * :link", "NICK :boardA1",
      "NICK :boardA2",  "JOIN :#Retro", "JOIN #keyed :sesame",    "PONG :srv"};
  EXPECT_EQ(sent_, expected);
  EXPECT_TRUE(s.Registered());
  EXPECT_EQ(s.Nick(), "boardA2");
}

TEST_F(IrcSessionTest, SaslPlainLogsInBeforeRegistrationEnds) {
  IrcLogin login = Login();
  login.SaslUser = "jilles";
  login.SaslPassword = "sesame";
  IrcSession s = Session(login);
  s.Begin();
  s.Take(":srv CAP * ACK :sasl");
  s.Take("AUTHENTICATE +");
  // CAP END is held back until 903, because the server does not finish the registration while
  // capability negotiation is open.
  s.Take(":srv 903 boardA :SASL authentication successful");
  const std::vector<std::string> expected = {"CAP REQ :sasl",
                                             "NICK :boardA",
                                             "USER tvxlink 0 * :link",
                                             "AUTHENTICATE :PLAIN",
                                             "AUTHENTICATE :amlsbGVzAGppbGxlcwBzZXNhbWU=",
                                             "CAP :END"};
  EXPECT_EQ(sent_, expected);
  // One byte is padded with two equal signs, two bytes with one, three with none.
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
}

TEST_F(IrcSessionTest, CountsWhoIsInAChannelAndTellsWhatIsSaid) {
  IrcSession s = Session(Login());
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  s.Take(":boardA!u@h JOIN #retro");
  s.Take(":srv 353 boardA = #retro :boardA @op +voiced plain");
  s.Take(":srv 366 boardA #retro :End of NAMES list");
  // Four names are listed, but the own nick is not counted. The marks @ and + are not part of a
  // nick, or the later lines for op would not match.
  EXPECT_EQ(s.CountIn("#RETRO"), 3u);
  s.Take(":new!u@h JOIN :#retro");
  s.Take(":plain!u@h PART #retro :bye");
  s.Take(":op!u@h NICK :op2");
  s.Take(":op2!u@h QUIT :gone");
  // One joins (4), one parts (3), the nick change keeps the number, and the quit leaves voiced and
  // new.
  EXPECT_EQ(s.CountIn("#retro"), 2u);
  s.Take(":new!u@h PRIVMSG #RETRO :hello");
  s.Take(":new!u@h NOTICE #retro :note");
  // Addressed to the own nick, in other case, so it is reported with an empty channel. The three
  // lines after it must not be reported.
  s.Take(":new!u@h PRIVMSG boarda :12 psst");
  s.Take(":new!u@h PRIVMSG #other :not ours");
  s.Take(":boardA!u@h PRIVMSG #retro :our own echo");
  s.Take(":irc.server NOTICE #retro :server says");
  // A join or part keeps the channel as the server spelled it. QUIT names no channel, so it is
  // reported under the login's spelling, as messages are.
  const std::vector<std::string> expected = {"#retro|new|in",          "#retro|plain|out",
                                             "#Retro|op2|out",         "#Retro|new|hello",
                                             "#Retro|new|note|notice", "|new|12 psst"};
  EXPECT_EQ(said_, expected);
}

}  // namespace
}  // namespace tvx
