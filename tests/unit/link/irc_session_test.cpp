/*
 * Plays the server to an IRC session without a socket: a test hands Take one line at a time,
 * without its line end, and compares what the session sends, reports and logs. The fixture
 * connects the session's callbacks to lists that all sessions of one test share, which is why some
 * tests clear them midway. Begin starts a login and, called again, stands for a new connection
 * that forgets the old one's state. Where a test needs a registered session, it calls Begin and
 * then gives the 001 welcome, since channels are joined only after that.
 */
#include "link/irc_session.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

class IrcSessionTest : public ::testing::Test {
 protected:
  // The callbacks hold the fixture and not the session, so the session can be returned by value. A
  // test that needs Topic, Answer or NoSuchNick sets it on the result before Begin.
  IrcSession Session(IrcLogin login) {
    IrcSession s(std::move(login));
    // Lines come complete with CR LF; the two characters are cut off to keep the expected lists
    // readable.
    s.Send = [this](const std::string& line) { sent_.push_back(line.substr(0, line.size() - 2)); };
    // Kept as channel|nick|text. A private message has no channel and so begins with the bar, as
    // in "|new|12 psst".
    s.Said = [this](const std::string& c, const std::string& n, const std::string& t, bool notice) {
      said_.push_back(c + "|" + n + "|" + t + (notice ? "|notice" : ""));
    };
    s.Moved = [this](const std::string& c, const std::string& n, bool joined) {
      said_.push_back(c + "|" + n + (joined ? "|in" : "|out"));
    };
    s.Log = [this](const std::string& text) { logged_.push_back(text); };
    return s;
  }
  static IrcLogin Login() {
    IrcLogin l;
    l.Nick = "boardA";
    l.User = "tvxlink";
    l.RealName = "link";
    // The capital in #Retro is deliberate: the server's lines below write #retro or #RETRO, so
    // each match depends on folding case. The second channel has a key.
    l.Channels = {{"#Retro", ""}, {"#keyed", "sesame"}};
    return l;
  }
  std::vector<std::string> sent_, said_, logged_;
};

TEST_F(IrcSessionTest, RegistersTakesAnotherNickWhenInUseAndJoinsOnWelcome) {
  IrcLogin login = Login();
  login.Password = "serverpw";
  IrcSession s = Session(login);
  s.Begin();
  // Each clash puts the next number after the configured nick, not after the last one tried:
  // boardA, boardA1, boardA2.
  s.Take(":srv 433 * boardA :Nickname already in use");
  s.Take(":srv 433 * boardA1 :Nickname already in use");
  s.Take(":srv 001 boardA2 :Welcome");
  s.Take("PING :srv");
  // PASS has to come before NICK and USER, as IRC requires. The colon marks the last parameter, so
  // it stands before the channel when there is no key and before the key when there is one.
  const std::vector<std::string> expected = {
      "PASS :serverpw", "NICK :boardA", "USER tvxlink 0 * :link", "NICK :boardA1",
      "NICK :boardA2",  "JOIN :#Retro", "JOIN #keyed :sesame",    "PONG :srv"};
  EXPECT_EQ(sent_, expected);
  EXPECT_TRUE(s.Registered());
  EXPECT_EQ(s.Nick(), "boardA2");
}

// The same ERROR command is logged in two ways, depending on whether 001 has come. The second
// Begin puts the session back to unregistered, and the welcome then turns ERROR into the end of a
// working connection.
TEST_F(IrcSessionTest, ARefusedLoginIsLoggedAsSuchAndALaterErrorAsTheEnd) {
  IrcLogin login = Login();
  login.Password = "wrong";
  IrcSession s = Session(login);
  s.Begin();
  s.Take(":srv 464 boardA :Password incorrect");
  s.Take("ERROR :Access denied: Bad password?");
  EXPECT_FALSE(s.Registered());
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  s.Take("ERROR :Closing connection");
  const std::vector<std::string> expected = {
      "The server refused the password",
      "The server refused the login: Access denied: Bad password?", "Registered on IRC as boardA",
      "The server ends the connection: Closing connection"};
  EXPECT_EQ(logged_, expected);
}

TEST_F(IrcSessionTest, SaslPlainLogsInBeforeRegistrationEnds) {
  IrcLogin login = Login();
  login.SaslUser = "jilles";
  login.SaslPassword = "sesame";
  IrcSession s = Session(login);
  // CAP REQ goes out ahead of NICK and USER so that the server holds registration open. Each later
  // step waits for its answer: ACK before PLAIN, the plus before the credentials, and 903 before
  // CAP END.
  s.Begin();
  s.Take(":srv CAP * ACK :sasl");
  s.Take("AUTHENTICATE +");
  s.Take(":srv 903 boardA :SASL authentication successful");
  const std::vector<std::string> expected = {"CAP REQ :sasl",
                                             "NICK :boardA",
                                             "USER tvxlink 0 * :link",
                                             "AUTHENTICATE :PLAIN",
                                             "AUTHENTICATE :amlsbGVzAGppbGxlcwBzZXNhbWU=",
                                             "CAP :END"};
  EXPECT_EQ(sent_, expected);
  // The three lengths cover the padding: one byte over takes two equals signs, two bytes take one,
  // and a full three take none.
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
}

TEST_F(IrcSessionTest, CountsWhoIsInAChannelAndTellsWhatIsSaid) {
  IrcSession s = Session(Login());
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  s.Take(":boardA!u@h JOIN #retro");
  // The @ and + are marks of rank and not part of the nick; left on, the NICK and QUIT of op below
  // would not find it. Our own nick is not counted, so these four names make 3.
  s.Take(":srv 353 boardA = #retro :boardA @op +voiced plain");
  s.Take(":srv 366 boardA #retro :End of NAMES list");
  EXPECT_EQ(s.CountIn("#RETRO"), 3u);
  s.Take(":new!u@h JOIN :#retro");
  s.Take(":plain!u@h PART #retro :bye");
  s.Take(":op!u@h NICK :op2");
  s.Take(":op2!u@h QUIT :gone");
  // From 3, new joins (4), plain leaves (3), op changes its nick (still 3) and quits as op2 (2),
  // which leaves voiced and new.
  EXPECT_EQ(s.CountIn("#retro"), 2u);
  s.Take(":new!u@h PRIVMSG #RETRO :hello");
  s.Take(":new!u@h NOTICE #retro :note");
  // Addressed to our nick in another case, so it is private and told with an empty channel.
  s.Take(":new!u@h PRIVMSG boarda :12 psst");
  s.Take(":new!u@h PRIVMSG #other :not ours");
  s.Take(":boardA!u@h PRIVMSG #retro :our own echo");
  s.Take(":irc.server NOTICE #retro :server says");
  // Speech is told under the configured spelling, #Retro, whatever the server wrote. A join or
  // part keeps the spelling of its line, while a quit names no channel and takes the configured
  // one. Our own echo, the server's notice and #other are not told.
  const std::vector<std::string> expected = {"#retro|new|in",          "#retro|plain|out",
                                             "#Retro|op2|out",         "#Retro|new|hello",
                                             "#Retro|new|note|notice", "|new|12 psst"};
  EXPECT_EQ(said_, expected);
}

// A linked channel's topic, set there or told on joining, and only once the names have come
// is the link in the channel for its own topic to go out.
TEST_F(IrcSessionTest, TopicsOfLinkedChannelsAreToldAndTheJoinIsKnown) {
  IrcSession s = Session(Login());
  std::vector<std::string> topics;
  s.Topic = [&](const std::string& c, const std::string& n, const std::string& t) {
    topics.push_back(c + "|" + n + "|" + t);
  };
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  s.Take(":boardA!u@h JOIN #retro");
  s.Take(":srv 332 boardA #retro :Retro games");
  // Our JOIN has been seen, but the list of names has not ended, so the link does not count as
  // joined yet.
  EXPECT_FALSE(s.Joined("#retro"));
  s.Take(":srv 353 boardA = #retro :boardA other");
  s.Take(":srv 366 boardA #retro :End of NAMES list");
  EXPECT_TRUE(s.Joined("#RETRO"));
  // Having no topic is told as an empty one. The nick is empty too, because 331 and 332 answer a
  // join and do not say who set the topic.
  s.Take(":srv 331 boardA #keyed :No topic is set");
  s.Take(":other!u@h TOPIC #Retro :New topic");
  // An empty text clears the topic and is told, unlike the TOPIC below that has no text parameter
  // at all.
  s.Take(":other!u@h TOPIC #retro :");
  s.Take(":boardA!u@h TOPIC #retro :our own echo");
  s.Take(":other!u@h TOPIC #elsewhere :not ours");
  s.Take(":other!u@h TOPIC #retro");  // no text: nothing a server sends
  s.Take(":srv 482 boardA #retro :You're not channel operator");
  const std::vector<std::string> expected = {"#Retro||Retro games", "#keyed||",
                                             "#Retro|other|New topic", "#Retro|other|"};
  EXPECT_EQ(topics, expected);
  EXPECT_EQ(logged_.back(), "Cannot set the topic of #retro: You're not channel operator");
  // A kick of our own nick ends the membership at once. The end of a names list is enough to
  // restore it, even without a JOIN line in between.
  s.Take(":op!u@h KICK #retro boardA :out");
  EXPECT_FALSE(s.Joined("#retro"));
  s.Take(":srv 366 boardA #retro :End of NAMES list");
  EXPECT_TRUE(s.Joined("#retro"));
  s.Begin();  // a new connection
  EXPECT_FALSE(s.Joined("#retro"));
}

// CTCP as a client answers it: VERSION and PING by NOTICE, at the pace of what is said;
// no request or reply is shown as text, but ACTION is what somebody says.
TEST_F(IrcSessionTest, CtcpVersionAndPingAreAnsweredAndNoRequestIsShown) {
  IrcLogin login = Login();
  login.Version = "tvxlink 1.2.3";
  IrcSession s = Session(login);
  std::vector<std::string> answered;
  // Replies to CTCP have a callback of their own, so the caller can pace them apart from login
  // traffic. The check that sent_ stays empty proves that none goes out through Send.
  s.Answer = [&answered](const std::string& line) {
    answered.push_back(line.substr(0, line.size() - 2));
  };
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  sent_.clear();
  s.Take(":ann!u@h PRIVMSG boardA :\x01VERSION\x01");
  s.Take(":ann!u@h PRIVMSG #retro :\x01PING 1700000000 123\x01");
  s.Take(":ann!u@h PRIVMSG boardA :\x01ping 42\x01");
  s.Take(":ann!u@h PRIVMSG boardA :\x01TIME\x01");
  // The literal is split because C is a hex digit, and \x01C would be read as one character; the
  // same goes for DCC and ACTION. This request also lacks its closing \x01 and is still kept from
  // view.
  s.Take(
      ":ann!u@h PRIVMSG boardA :\x01"
      "CLIENTINFO");
  s.Take(
      ":ann!u@h PRIVMSG boardA :\x01"
      "DCC SEND x 1 2 3\x01");
  s.Take(":ann!u@h PRIVMSG #other :\x01VERSION\x01");
  // A CTCP in a NOTICE is itself a reply. Answering it could set two clients replying to each
  // other without end.
  s.Take(":ann!u@h NOTICE boardA :\x01VERSION other 1.0\x01");
  s.Take(":ann!u@h NOTICE #retro :\x01PING 5\x01");
  s.Take(
      ":ann!u@h PRIVMSG #retro :\x01"
      "ACTION waves\x01");
  // The argument goes back unchanged, since the asker times the ping by it, and the command keeps
  // the spelling it came in. A request made in a linked channel is answered to the person, not to
  // the channel.
  const std::vector<std::string> expected = {"NOTICE ann :\x01VERSION tvxlink 1.2.3\x01",
                                             "NOTICE ann :\x01PING 1700000000 123\x01",
                                             "NOTICE ann :\x01ping 42\x01"};
  EXPECT_EQ(answered, expected);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(said_, std::vector<std::string>{"#Retro|ann|\x01"
                                            "ACTION waves\x01"});
}

TEST_F(IrcSessionTest, APrivateMessageToANickNotOnIrcIsTold) {
  IrcSession s = Session(Login());
  std::vector<std::string> missing;
  s.NoSuchNick = [&missing](const std::string& nick) { missing.push_back(nick); };
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  s.Take(":srv 401 boardA nobody :No such nick or channel name");
  // Without a nick there is nobody to report, so the callback is not called.
  s.Take(":srv 401 boardA");
  EXPECT_EQ(missing, std::vector<std::string>{"nobody"});
}

// After a clash the configured nick is asked after, and taken back once free: at once
// when its holder is seen to leave it, else when the server says it is not on.
TEST_F(IrcSessionTest, TheConfiguredNickIsTakenBackWhenItIsFree) {
  IrcSession s = Session(Login());
  s.Begin();
  s.AskForNick();  // not registered: nothing to ask yet
  s.Take(":srv 433 * boardA :Nickname already in use");
  s.Take(":srv 001 boardA1 :Welcome");
  EXPECT_TRUE(s.NickTaken());
  sent_.clear();
  s.AskForNick();
  s.Take(":srv 303 boardA1 :BOARDA");                          // still on, as IRC folds it
  // Once registered, a clash does not start the search for boardA2: the session keeps the nick it
  // has and waits for the next chance.
  s.Take(":srv 433 boardA1 boardA :Nickname already in use");  // a try that lost the race
  EXPECT_EQ(s.Nick(), "boardA1");
  // An empty ISON answer means nobody holds the nick, so NICK is sent. Nick() changes only when
  // the server confirms it with the line that follows.
  s.Take(":srv 303 boardA1 :");
  s.Take(":boardA1!u@h NICK :boardA");
  EXPECT_EQ(s.Nick(), "boardA");
  EXPECT_FALSE(s.NickTaken());
  s.AskForNick();  // ours again: nothing to ask
  EXPECT_EQ(sent_, (std::vector<std::string>{"ISON :boardA", "NICK :boardA"}));
  EXPECT_EQ(logged_.back(), "Took back the nick boardA");

  // The holder goes by quitting or by renaming, the second time spelled BoardA. Either must bring
  // one NICK without an ISON first, and the quit of someone else must bring none.
  const char* const kHolderGoes[] = {":boardA!u@h QUIT :bye", ":BoardA!u@h NICK :other"};
  for (const char* line : kHolderGoes) {
    IrcSession t = Session(Login());
    t.Begin();
    t.Take(":srv 433 * boardA :Nickname already in use");
    t.Take(":srv 001 boardA1 :Welcome");
    sent_.clear();
    t.Take(":someone!u@h QUIT :bye");
    t.Take(line);
    EXPECT_EQ(sent_, std::vector<std::string>{"NICK :boardA"}) << line;
  }
}

// A server's lines may be cut short, empty or odd anywhere: each is taken without harm and
// leaves the session as it was.
TEST_F(IrcSessionTest, ShortEmptyAndOddLinesAreTakenWithoutHarm) {
  const char* const kLines[] = {
      "",
      " ",
      ":",
      ":srv",
      "@tag",
      "@tag ",
      ":srv 475",
      ":srv 471",
      ":srv 473",
      ":srv 474",
      ":srv 475 x",
      ":srv 001",
      ":srv 001 :",
      ":srv 353",
      ":srv 353 a b",
      ":srv 353 a = #retro",
      ":srv 366",
      "PING",
      "PING :",
      ":srv CAP",
      ":srv CAP *",
      "AUTHENTICATE",
      ":srv 903",
      "JOIN",
      "JOIN :",
      ":x!u@h JOIN",
      "JOIN #retro",
      ":x!u@h PART",
      "PART #retro",
      ":x!u@h KICK",
      ":x!u@h KICK #retro",
      ":boardA!u@h KICK #retro",
      "KICK #retro boardA",
      ":x!u@h QUIT",
      "QUIT",
      ":boardA!u@h NICK",
      ":boardA!u@h NICK :",
      "NICK",
      ":x!u@h PRIVMSG",
      ":x!u@h PRIVMSG #retro",
      ":x!u@h PRIVMSG :",
      "PRIVMSG #retro :hi",
      ":x!u@h NOTICE",
      ":srv 464",
      "ERROR",
      ":srv 433",
      ":srv 432 *",
  };
  // Each line gets a fresh session, so that damage done by one cannot hide behind another. The
  // welcome comes first because many of these commands act only on a registered session or a
  // linked channel.
  for (const char* line : kLines) {
    IrcSession s = Session(Login());
    s.Begin();
    s.Take(":srv 001 boardA :Welcome");
    s.Take(line);
    EXPECT_TRUE(s.Registered()) << line;
    EXPECT_EQ(s.Nick(), "boardA") << line;
    EXPECT_EQ(s.CountIn("#retro"), 0u) << line;
  }
  // Said and Moved heard only of someone: a line with no nick names nobody.
  for (const std::string& heard : said_) EXPECT_EQ(heard.find("||"), std::string::npos) << heard;
  IrcSession s = Session(Login());
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  logged_.clear();
  s.Take(":srv 475 boardA #keyed :Cannot join channel (+k)");
  // The reason is missing here, so the log line ends after the colon; the channel is still named.
  s.Take(":srv 471 boardA #retro");
  const std::vector<std::string> expected = {"Cannot join #keyed: Cannot join channel (+k)",
                                             "Cannot join #retro: "};
  EXPECT_EQ(logged_, expected);
}

// Names are kept for the linked channels only, and only so many of them: a server
// listing names without end is not given the memory.
TEST_F(IrcSessionTest, NamesAreKeptForLinkedChannelsOnlyAndBounded) {
  IrcSession s = Session(Login());
  s.Begin();
  s.Take(":srv 001 boardA :Welcome");
  // 500 lines of 40 different names make 20000, far above the limit of 4096, and #other is sent
  // the same ones.
  for (int line = 0; line < 500; ++line) {
    std::string names;
    for (int i = 0; i < 40; ++i) names += " u" + std::to_string(line) + "x" + std::to_string(i);
    s.Take(":srv 353 boardA = #retro :" + names.substr(1));
    s.Take(":srv 353 boardA = #other :" + names.substr(1));
  }
  // A single name of 200 characters, far longer than the others, is also taken without passing the
  // limit.
  s.Take(":srv 353 boardA = #retro :" + std::string(200, 'L'));
  s.Take(":srv 366 boardA #retro :End of NAMES list");
  s.Take(":srv 366 boardA #other :End of NAMES list");
  // The lower bound shows that a large channel is still counted; without it, a session that kept
  // nobody would pass.
  EXPECT_GT(s.CountIn("#retro"), 1000u);
  EXPECT_LE(s.CountIn("#retro"), 4096u);
  EXPECT_EQ(s.CountIn("#other"), 0u);
  // Joins must respect the limit as well, not just lists of names.
  for (int i = 0; i < 5000; ++i) s.Take(":j" + std::to_string(i) + "!u@h JOIN #retro");
  EXPECT_LE(s.CountIn("#retro"), 4096u);
  // Somebody leaving is counted again at once.
  const size_t before = s.CountIn("#retro");
  // u0x0 was the very first name listed, so it is among those kept, and its leaving must lower the
  // count by exactly one. Names turned away at the limit are not counted in its place.
  s.Take(":u0x0!u@h PART #retro");
  EXPECT_EQ(s.CountIn("#retro"), before - 1);
}

}  // namespace
}  // namespace tvx
