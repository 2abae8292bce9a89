// The commands against a small board in a temporary directory, on fakes.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include "commands/line_editor.h"
#include "commands/live_channels.h"
#include "commands/private_message.h"
#include "commands/who_list.h"
#include "doorio/text_lines.h"
#include "doorio/time_limits.h"
#include "exchange/board_lines.h"
#include "exchange/board_notices.h"
#include "exchange/channel_topics.h"
#include "exchange/logon_watch.h"
#include "exchange/node_exchange.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/exchange/exchange_fixture.h"

namespace tvx {
namespace {

class CommandsTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    settings_.SysopName = "Board Sysop";
    settings_.VersionText = "1.0 8088";
    // Tests bracket this value: a command level of 101 refuses the caller and a level of 100 lets
    // the command through, so a security equal to the level is enough.
    settings_.CallerSecurity = 100;
    settings_.NormalColour = 3;
    settings_.WhoListColour = 10;
    settings_.HelpColour = 15;
    settings_.DropFileBaud = 2400;
    settings_.TextFilesPath = Ra("");
  }
  // Lines 1 (the caller, in chat on channel 1) and 2 (in chat, channel 1), plus extra records.
  void Board(std::vector<UserOnRecord> users, std::vector<ChatRecord> chats) {
    WriteUserOn(users);
    chats.insert(chats.begin(), ChatRecord());  // position 0
    WriteChatRec(chats);
    tables_.ReloadNodeTables();
  }
  void TwoCallers() { Board({User("ANN LEE", 1), User("BOB ROE", 2)}, {Chat(1, 1), Chat(1, 1)}); }
  void Run(const std::string& line) {
    line_.TakeSent();
    commands_.TakeLine(line);
  }
  std::string Sent() { return line_.TakeSent(); }
  std::vector<NodeMessage> Mailbox(int node) {
    return MailboxRecords(exchange_.MailboxPath(static_cast<uint16_t>(node)));
  }
  std::vector<std::string> MailboxTexts(int node) {
    std::vector<std::string> texts;
    for (const NodeMessage& m : Mailbox(node)) texts.push_back(m.Text);
    return texts;
  }

  // Members are built in the order they are declared, and the later ones are handed the earlier
  // ones: exchange_ needs tables_, logons_ needs tables_, and commands_ needs nearly all of them.
  // Keep that order when adding one.
  CommandSettings settings_;
  FakeClock clock_;
  TimeLimits limits_{clock_, io_};
  NodeTables tables_{self_, io_};
  NodeExchange exchange_{self_, tables_, io_};
  BoardNotices notices_{self_, io_};
  LogonWatch logons_{tables_, io_};
  std::vector<std::string> log_;
  int leaves_ = 0;
  CallerChatState chat_;
  // The table and the editor refer to each other. editor_ takes commands_ in its constructor, so
  // the table comes first and reaches the editor through a lambda, which must not be called before
  // editor_ below has been built.
  CommandTable commands_{CommandContext{
      self_, settings_, io_, limits_, tables_, exchange_, notices_, logons_, chat_,
      [this](char tag, const std::string& text) { log_.push_back(std::string(1, tag) + text); },
      [this] { ++leaves_; }, [this] { editor_.ClearLine(); }, nullptr}};
  LineEditor editor_{io_, commands_, chat_, settings_};
};

// Words[0] identifies a row whichever alias was typed, so /quit is expected as Q and /? as H. A
// line that names no command must give a null Row together with number 0 and empty text.
TEST(CommandTable, WordsFindTheirRowAndItsArgument) {
  struct Case {
    const char* Line;
    const char* Word;  // the row's first word; nullptr: no command
    int Number;
    const char* Text;
  };
  // The character after a one-letter word is passed over, be it a comma, a blank or the x of
  // "/sx12 hi". /c and /s split a leading number off their text, while /topic keeps it: "/c,7
  // lounge" gives 7 and "lounge", "/topic 5 a,b" gives 0 and "5 a,b".
  const Case cases[] = {
      {"/q", "Q", 0, ""},
      {"/Q", "Q", 0, ""},
      {"/QuIt", "Q", 0, ""},
      {"/q ", nullptr, 0, ""},
      {"/quit now", nullptr, 0, ""},
      {"/?", "H", 0, ""},
      {"/help", "H", 0, ""},
      {"/H", "H", 0, ""},
      {"/w", "W", 0, ""},
      {"/who", nullptr, 0, ""},
      {"/s,5 hello", "S", 5, "hello"},
      {"/s 5 hello", "S", 5, "hello"},
      {"/sx12 hi", "S", 12, "hi"},
      {"/s", "S", 0, ""},
      {"/time", "T", 0, ""},
      {"/t", "T", 0, ""},
      // /to and the leading parts of /topic are the topic; every other /t word the time.
      {"/to", "TOPIC", 0, ""},
      {"/TOP  Retro games ", "TOPIC", 0, "Retro games"},
      {"/topic 5 a,b", "TOPIC", 0, "5 a,b"},
      {"/today", "T", 0, ""},
      {"/topics x", "T", 0, ""},
      {"/tx", "T", 0, ""},
      {"/r", "ROOMS", 0, ""},
      {"/Rooms", "ROOMS", 0, ""},
      {"/roomy", nullptr, 0, ""},
      {"/rx", nullptr, 0, ""},
      {"/t,5 x", "T", 0, ""},
      {"/c,7 lounge", "C", 7, "lounge"},
      {"/filter", "F", 0, ""},
      {"/l", "L", 0, ""},
      {"/v", "V", 0, ""},
      {"/y,3", "Y", 3, ""},
      {"/i,5 ON", "I", 5, "ON"},
      {"/me waves", "ME", 0, "waves"},
      {"/ME  waves twice", "ME", 0, "waves twice"},
      {"/me", "ME", 0, ""},
      {"/meow", nullptr, 0, ""},
      {"/m waves", nullptr, 0, ""},
      {"/x", nullptr, 0, ""},
      {"/", nullptr, 0, ""},
      {" /q", nullptr, 0, ""},
      {"hello", nullptr, 0, ""},
      {"", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    CommandCall call = ReadCommand(c.Line);
    if (c.Word) {
      // ASSERT, not EXPECT, because the next check dereferences Row.
      ASSERT_NE(call.Row, nullptr) << c.Line;
      EXPECT_STREQ(call.Row->Words[0], c.Word) << c.Line;
    } else {
      EXPECT_EQ(call.Row, nullptr) << c.Line;
    }
    EXPECT_EQ(call.Argument.Number, c.Number) << c.Line;
    EXPECT_EQ(call.Argument.Text, c.Text) << c.Line;
  }
  // The argument is read from the first 80 characters after the slash.
  CommandCall cut = ReadCommand("/s,5 " + std::string(100, 'x'));
  // "s,5 " uses 4 of those 80 characters, which leaves 76 for the text.
  EXPECT_EQ(cut.Argument.Text, std::string(76, 'x'));
}

// Chat text to the channel, whatever it begins with but a slash; a slash that names no
// command does nothing at all.
TEST_F(CommandsTest, ChatTextGoesToTheChannelAndUnknownCommandsNowhere) {
  TwoCallers();
  for (const char* line : {"hello", " /q", "   ", "/x", "/", "/who", "/q "}) Run(line);
  // A leading blank is enough to turn a command into chat, and a line of blanks is sent as typed.
  // The other four lines start with a slash and leave no trace; "/q " with its trailing blank is
  // among them, so leaves_ stays 0 below.
  EXPECT_EQ(MailboxTexts(2), (std::vector<std::string>{"hello", " /q", "   "}));
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(leaves_, 0);
  Run("/QuIt");
  EXPECT_EQ(leaves_, 1);
}

// /me goes to the channel as a chat line that reads as the action; without words it
// says how, and sends nothing.
TEST_F(CommandsTest, AnActionGoesToTheChannelAsALineThatReadsAsIt) {
  TwoCallers();
  Run("/me waves at all");
  // Two blanks after the word still give a single one after the name in the channel line.
  Run("/ME  grins");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(MailboxTexts(2),
            (std::vector<std::string>{"* ANN LEE waves at all", "* ANN LEE grins"}));
  // The name is in the message's own sender field as well as in its text.
  for (const NodeMessage& m : Mailbox(2)) EXPECT_EQ(m.FromName, "ANN LEE");
  // An argument made of blanks counts as no words at all.
  for (const char* line : {"/me", "/me   "}) {
    Run(line);
    EXPECT_NE(Sent().find("/me waves"), std::string::npos) << line;
  }
  Run("/meow");
  // Still the two actions from above: neither the bare /me lines nor /meow added a message.
  EXPECT_EQ(Mailbox(2).size(), 2u);
}

// One board is listed in both forms. It holds a name and a city that are too long, a yak, two
// special statuses, the sysop, a record whose line number does not match its position, and gaps
// between lines.
TEST_F(CommandsTest, WhoListRowsInBothForms) {
  UserOnRecord longName = User(std::string(31, 'N'), 1);
  longName.Baud = 14400;
  longName.City = "A City Of Twenty Chr";
  UserOnRecord yak = User("YAK KER", 2);
  yak.Baud = 0;
  yak.DoNotDisturb = 1;
  UserOnRecord reader = User("RED ER", 3);
  reader.Status = 2;
  UserOnRecord odd = User("ODD STATUS", 4);
  odd.Status = 9;
  // Lower case here against "Board Sysop" in the calls below, so leaving this row out of the box
  // form depends on a comparison that ignores case.
  UserOnRecord sysop = User("board sysop", 5);
  UserOnRecord wrongLine = User("NOT HERE", 3);  // a record for line 6 claiming line 3
  UserOnRecord seven = User("SEVEN", 7);
  UserOnRecord twelve = User("TWELVE", 12);
  std::vector<UserOnRecord> users = {longName, yak, reader, odd, sysop, wrongLine, seven};
  users.resize(11);
  users.push_back(twelve);
  std::vector<ChatRecord> chats(12);
  chats[1] = Chat(2, 1);    // line 2 in yak
  chats[6] = Chat(1, 5);    // line 7 on channel 5
  chats[11] = Chat(1, 12);  // line 12 on channel 12
  Board(users, chats);

  const std::string b = "\xB3";
  std::vector<std::string> box = WhoListLines(tables_, WhoListForm::Box, "Board Sysop", true);
  ASSERT_EQ(box.size(), 9u);  // two header lines, six rows, the bottom
  // The literal is broken before BAUD and CITY because a hex escape swallows the hex digits that
  // follow it, and B, A and C are hex digits.
  EXPECT_EQ(box[0], "\xDALN\xC2\xC4NAME" + std::string(25, '\xC4') +
                        "\xC2\xC4"
                        "BAUD\xC4\xC2\xC4"
                        "CITY" +
                        std::string(14, '\xC4') + "\xC2LOCATION\xC4\xC4\xC4\xC2ND\xBF");
  EXPECT_EQ(box[1], "\xC6\xCD\xCD\xD8" + std::string(30, '\xCD') + "\xD8" + std::string(6, '\xCD') +
                        "\xD8" + std::string(19, '\xCD') + "\xD8" + std::string(11, '\xCD') +
                        "\xD8\xCD\xCD\xB5");
  // The name of 31 letters is cut to 30 and the city of 20 characters to 19. With a chat state of
  // 0 and status 0 the location reads Browsing.
  EXPECT_EQ(box[2], b + "01" + b + std::string(30, 'N') + b + "14400 " + b + "A City Of Twenty Ch" +
                        b + "Browsing   " + b + "  " + b)
      << "a long name and city are cut";
  // The columns are 2, 30, 6, 19, 11 and 2 wide, 70 in all, and seven borders make 77.
  for (const std::string& row : box) EXPECT_EQ(row.size(), 77u) << row;
  // A baud of 0 is shown as Local, and the do-not-disturb flag as two stars in the last column.
  EXPECT_EQ(box[3], b + "02" + b + "YAK KER" + std::string(23, ' ') + b + "Local " + b +
                        std::string(19, ' ') + b + "  Yak'ing  " + b + "**" + b);
  EXPECT_NE(box[4].find("Rd/Pst Msgs"), std::string::npos);
  EXPECT_NE(box[5].find(b + "Unknown    " + b), std::string::npos);
  EXPECT_EQ(box[6].substr(0, 4), b + "07" + b) << "the sysop and the stray record are left out";
  // The location column is 11 wide: a one-digit channel is padded with a blank, and "Channel[12]"
  // in the next row fills it exactly.
  EXPECT_NE(box[6].find(b + "Channel[5] " + b), std::string::npos);
  EXPECT_NE(box[7].find(b + "Channel[12]" + b), std::string::npos);
  EXPECT_EQ(box[8][0], '\xD4');

  std::vector<std::string> plain = WhoListLines(tables_, WhoListForm::Plain, "Board Sysop", true);
  ASSERT_EQ(plain.size(), 10u) << "the plain form lists the sysop";
  EXPECT_EQ(plain[0],
            "+LN+-NAME-------------------------+-BAUD-+-CITY--------------+LOCATION---+ND+");
  EXPECT_EQ(plain[1],
            "+--+------------------------------+------+-------------------+-----------+--+");
  EXPECT_EQ(plain[9], plain[1]);
  // The same caller as in box[3]: the plain form gives the channel where the box form says
  // Yak'ing.
  EXPECT_EQ(plain[3],
            "|02|YAK KER                       |Local |                   |Channel[1] |**|");
  EXPECT_EQ(plain[6].substr(0, 15), "|05|board sysop");
  for (const std::string& row : plain) EXPECT_EQ(row.size(), 77u) << row;
}

TEST_F(CommandsTest, WhoCommandUsesTheListColourOnlyInTheBoxForm) {
  TwoCallers();
  modes_.AnsiMode = true;
  // Both colours start at 3, so the colour code at the head of the output belongs to the switch to
  // the list's colour.
  io_.TextColour = io_.SentColour = 3;
  Run("/w");
  std::string sent = Sent();
  // rfind from position 0 can match nowhere but at the start, which makes this a prefix test.
  EXPECT_EQ(sent.rfind("\x1b[0;1;32;40m", 0), 0u);  // colour 10 first
  EXPECT_NE(sent.find("\xB3"
                      "01\xB3"
                      "ANN LEE"),
            std::string::npos);
  // After the list the text colour is back at what it was before the command.
  EXPECT_EQ(io_.TextColour, 3);
  modes_.AnsiMode = false;
  Run("/W");
  sent = Sent();
  EXPECT_NE(sent.find("|02|BOB ROE"), std::string::npos);
  EXPECT_EQ(sent.find('\xB3'), std::string::npos);
}

// A target with chat state 0 gets an ending that asks for RETURN, while one in the chat or in yak
// gets the bare text. Statuses 2 and 4 stop the message. The status text is shown before
// do-not-disturb is looked at, so status 3 with the flag set shows two lines and writes nothing.
// The row 0, 1, 0, 200 has no ending although its chat state is 0.
TEST_F(CommandsTest, PrivateMessageByTargetState) {
  const std::string bare = "hello there";
  const std::string inTolvex = bare + " (In Tolvex) Press RETURN\x01";
  const std::string pressReturn = bare + " Press RETURN\x01";
  struct Case {
    uint8_t Status, DoNotDisturb;
    uint16_t ChatState, Security;
    std::vector<std::string> Shown;
    std::string Written;  // "" = nothing written
  } cases[] = {
      {0, 0, 0, 100, {}, inTolvex},
      {0, 0, 1, 100, {}, bare},
      {0, 0, 2, 100, {}, bare},
      {1, 0, 0, 100, {"Is Uploading/Downloading. Sent anyway"}, pressReturn},
      {2, 0, 0, 100, {"Is Reading/Posting a Message. Try later."}, ""},
      {3, 0, 0, 100, {"Is in a door. Sent Anyway"}, pressReturn},
      {3, 0, 1, 100, {"Is in a door. Sent Anyway"}, bare},
      {4, 0, 0, 100, {"Is chatting to the SysOp. Try Later."}, ""},
      {5, 0, 0, 100, {"Is Answering a Questionair. Sent Anyway"}, pressReturn},
      {7, 0, 0, 100, {}, pressReturn},
      {0, 1, 0, 100, {"He/She dosent wish to be disturbed"}, ""},
      {0, 1, 0, 200, {}, bare},
      {3, 1, 0, 100, {"Is in a door. Sent Anyway", "He/She dosent wish to be disturbed"}, ""},
      {3, 1, 1, 200, {"Is in a door. Sent Anyway"}, bare},
  };
  // The cases with security 200 meet this level exactly and get past do-not-disturb; those with
  // 100 do not.
  settings_.DisturbLevel = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << int(c.Status) << " dnd " << int(c.DoNotDisturb)
                                    << " state " << c.ChatState << " security " << c.Security);
    UserOnRecord target = User("CAL TEN", 10);
    target.Status = c.Status;
    target.DoNotDisturb = c.DoNotDisturb;
    std::vector<UserOnRecord> users(9);
    users[0] = User("ANN LEE", 1);
    users.push_back(target);
    std::vector<ChatRecord> chats(10);
    chats[0] = Chat(1, 1);
    chats[9] = Chat(c.ChatState, 1);
    Board(users, chats);
    settings_.CallerSecurity = c.Security;
    log_.clear();
    // Without this the file would still hold what an earlier case wrote, and the comparison below
    // would see more than this case's message.
    std::filesystem::remove(Ra("NODE10.RA"));
    Run("/s,10 " + bare);
    EXPECT_EQ(SentLines(), c.Shown);
    // The log entry is the same whether or not anything was written, so it records the attempt and
    // not the delivery.
    EXPECT_EQ(log_, std::vector<std::string>{"#Sent private message"});
    // A missing file is expected to read as empty text. The header carries the sender's line in
    // two digits and then the name.
    EXPECT_EQ(ReadFile(Ra("NODE10.RA")),
              c.Written.empty() ? "" : "\a*(01:ANN LEE) " + c.Written + "\r\n");
  }
}

TEST_F(CommandsTest, PrivateMessageRefusals) {
  TwoCallers();
  settings_.PrivateMessageLevel = 101;
  Run("/s,2 hi");
  EXPECT_EQ(SentLines(), std::vector<std::string>{
                             "Im Sorry. You havent got enough access to send private messages"});
  EXPECT_TRUE(log_.empty()) << "a refusal at the level is not logged";
  settings_.PrivateMessageLevel = 100;
  for (const char* line : {"/s,9 hi", "/s,0 hi", "/s,x hi", "/s", "/s,99 hi"}) {
    Run(line);
    EXPECT_EQ(SentLines(), std::vector<std::string>{"No one on that line"}) << line;
  }
  EXPECT_EQ(log_.size(), 5u) << "every attempt past the level is logged";
  // Two digits, no text: an empty message (its ending follows as the target is out of the door).
  Board({User("ANN LEE", 1), User("BOB ROE", 2)}, {Chat(1, 1), Chat(0, 0)});
  Run("/s,02");
  // The two blanks in a row are the one that closes the header and the one that opens the ending,
  // with the empty text between them.
  EXPECT_EQ(ReadFile(Ra("NODE02.RA")), "\a*(01:ANN LEE)  (In Tolvex) Press RETURN\x01\r\n");
  // To the own line: into the own notice file.
  Run("/s 1 me");
  EXPECT_EQ(ReadFile(Ra("NODE01.RA")), "\a*(01:ANN LEE) me\r\n");
  EXPECT_EQ(MailboxTexts(2).size(), 0u);
  // A notice file that is full: the sender is told, the file is left as it was.
  const std::string full(64 * 1024 - 10, 'x');
  // The file is ten bytes short of 64 KiB, and the header "\a*(01:ANN LEE) " alone takes 15, so
  // the message cannot fit under that size.
  WriteFile(Ra("NODE02.RA"), full);
  Run("/s,2 hello");
  EXPECT_EQ(SentLines(), std::vector<std::string>{
                             "Not sent: that line has too many messages waiting. Try later."});
  EXPECT_EQ(ReadFile(Ra("NODE02.RA")), full);
}

// The board shows its notice file to a terminal of any kind and reads codes of its own
// from it: the sender's control bytes go in defused, the ending's ^A is the door's own.
TEST_F(CommandsTest, PrivateMessageGoesIntoTheNoticeFileDefused) {
  Board({User("ANN LEE", 1), User("BOB ROE", 2)}, {Chat(1, 1), Chat(0, 0)});
  // Split after 9Bh because the 6 that follows is a hex digit and would join the escape. In the
  // expected text 9Bh turns into c and the other control bytes into question marks, while the pair
  // C2h 9Dh and the line-drawing byte B3h stay as they are.
  const std::string typed =
      "\x1b]0;TITLE\a \x1b[2J\x9b"
      "6n\x16\x08\xC2\x9D\x01 \xB3ok";
  Run("/s,2 " + typed);
  EXPECT_EQ(
      ReadFile(Ra("NODE02.RA")),
      "\a*(01:ANN LEE) ?]0;TITLE? ?[2Jc6n??\xC2\x9D? \xB3ok (In Tolvex) Press RETURN\x01\r\n");
  // The name goes into the same file, so an escape in it has to be defused like one in the text.
  self_.CallerName = "EVE\x1b[2J";
  Run("/s,2 hi");
  EXPECT_NE(ReadFile(Ra("NODE02.RA")).find("\a*(01:EVE?[2J) hi (In Tolvex)"), std::string::npos);
}

// The IRC link takes a /s to its line apart: the sender's line and name, and what was typed.
TEST_F(CommandsTest, PrivateMessageReadsBackAsSentWhateverTheTargetIsDoing) {
  // Colons and brackets in a name or a text must not upset the split between them. "BOB)" gives
  // the header "(01:BOB))", which must still read back as the name "BOB)" and the text "annie".
  const struct {
    std::string Name, Typed;
    uint16_t TargetState;
  } cases[] = {
      {"ANN LEE", "annie hi :) there", 1},
      {"JO:E (X)", "annie a) b", 0},
      {"BOB)", "annie", 0},
  };
  for (const auto& c : cases) {
    self_.CallerName = c.Name;
    Board({User(c.Name, 1), User("BOB ROE", 2)}, {Chat(1, 1), Chat(c.TargetState, 1)});
    std::filesystem::remove(Ra("NODE02.RA"));
    Run("/s,2 " + c.Typed);
    const std::vector<std::string> lines = SplitTextLines(ReadFile(Ra("NODE02.RA")));
    ASSERT_EQ(lines.size(), 1u) << c.Name;
    PrivateNotice back;
    ASSERT_TRUE(ReadPrivateNotice(lines[0], back)) << lines[0];
    EXPECT_EQ(back.Node, 1);
    EXPECT_EQ(back.Name, c.Name);
    // A target with state 0 got the ending and one with state 1 did not; taking the ending off
    // must restore the typed text in the first case and change nothing in the second.
    EXPECT_EQ(WithoutNoticeEnding(back.Text), c.Typed) << lines[0];
  }
}

TEST_F(CommandsTest, ChangeChannelTellsTheOldChannelThenTheNew) {
  Board({User("ANN LEE", 1), User("BOB ROE", 2), User("CAL TEN", 3)},
        {Chat(1, 1), Chat(1, 1), Chat(1, 7)});
  settings_.ChangeChannelLevel = 101;
  Run("/c,7");
  EXPECT_EQ(SentLines(),
            std::vector<std::string>{"Im sorry. You dont have enough access to change channel"});
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(Mailbox(2).empty());
  settings_.ChangeChannelLevel = 100;
  // Without a usable channel number the command shows nothing and logs nothing, unlike a refusal
  // by level, which is shown.
  for (const char* silent : {"/c,0", "/c,x", "/c", "/channel"}) {
    Run(silent);
    EXPECT_EQ(Sent(), "") << silent;
  }
  EXPECT_TRUE(log_.empty());
  Run("/c,7 lounge");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"You are now on channel 7"});
  EXPECT_EQ(log_, std::vector<std::string>{"#Changed Channel"});
  EXPECT_EQ(MailboxTexts(2), std::vector<std::string>{"Changing Channel"});
  EXPECT_EQ(MailboxTexts(3), std::vector<std::string>{"Entering.."});
  EXPECT_EQ(tables_.OwnChat().Channel, 7);
  // The bytes are state 1 and channel 7, low byte first. The length 4 is passed because the zero
  // bytes would otherwise end the string.
  EXPECT_EQ(ReadFile(ChatDir("CHAT.REC")).substr(12, 4), std::string("\x01\0\x07\0", 4));
  // The same channel again runs every step.
  Run("/c,07");
  EXPECT_EQ(MailboxTexts(3),
            (std::vector<std::string>{"Entering..", "Changing Channel", "Entering.."}));
}

// A topic is set at the level, shown by /topic and on entering the channel by /c, and
// told to the channel; below the level it is refused and the file is left alone.
TEST_F(CommandsTest, TopicSetAtTheLevelAndShownOnEnteringAChannel) {
  Board({User("ANN LEE", 1), User("BOB ROE", 2), User("CAL TEN", 3)},
        {Chat(1, 1), Chat(1, 1), Chat(1, 7)});
  Run("/topic");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"No topic is set on channel 1"});
  settings_.TopicLevel = 101;
  Run("/topic Retro games");
  EXPECT_EQ(SentLines(),
            std::vector<std::string>{"Im sorry. You dont have enough access to set the topic"});
  // A refused caller must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(ChatDir("TOPICS.DAT")));
  EXPECT_TRUE(Mailbox(2).empty());
  settings_.TopicLevel = 100;
  Run("/topic " + std::string(75, 'x'));
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Topic set on channel 1"});
  // 75 characters were typed and 70 are kept.
  EXPECT_EQ(MailboxTexts(2), std::vector<std::string>{"Topic: " + std::string(70, 'x')});
  EXPECT_TRUE(Mailbox(3).empty());
  EXPECT_EQ(log_, std::vector<std::string>{"#Set the topic of channel 1"});
  Run("/to Retro games");
  Sent();
  Run("/top");
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"Topic: Retro games", "Set by ANN LEE"}));
  ChannelTopic seven;
  seven.Text = "The lounge";
  // An empty string from WriteChannelTopic means success; anything else is the reason it failed.
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 7, seven), "");
  Run("/c,7");
  EXPECT_EQ(SentLines(),
            (std::vector<std::string>{"You are now on channel 7", "Topic: The lounge"}));
  Run("/c,8");
  // Entering a channel without a topic adds no line, whereas /topic says that none is set.
  EXPECT_EQ(SentLines(), std::vector<std::string>{"You are now on channel 8"});
}

// Another node or IRC wrote the file: what it holds is shown as chat is, defused.
TEST_F(CommandsTest, TopicWithAnEscapeIsDefusedWhenShown) {
  TwoCallers();
  ChannelTopic planted;
  planted.Text = "bad \x1b[2J end";
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 1, planted), "");
  Run("/topic");
  const std::string shown = Sent();
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // The words after the escape must survive: defusing may not cut the topic short there.
  EXPECT_NE(shown.find("end"), std::string::npos) << shown;
}

// The channels where somebody is in the chat (not yak, not out of it), how many, and
// each one's topic.
TEST_F(CommandsTest, LiveChannelsWithTheirCountsAndTopics) {
  std::vector<UserOnRecord> users = {User("ANN LEE", 1), User("BOB ROE", 2),
                                     User("CAL TEN", 3), User("DEE YAK", 4),
                                     User("EVE OUT", 5), User("Board Sysop", 6)};
  Board(users, {Chat(1, 1), Chat(1, 12), Chat(1, 12), Chat(2, 40), Chat(0, 50), Chat(1, 60)});
  ChannelTopic topic;
  topic.Text = "Retro games " + std::string(70, 'r');
  ASSERT_EQ(WriteChannelTopic(self_.ChatDirectory, 12, topic), "");
  const std::vector<std::string> shown =
      LiveChannelLines(tables_, ReadChannelTopics(self_.ChatDirectory), "BOARD SYSOP", false);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Channel 1   1 caller");
  // The topic is 82 characters long and is cut to 70 first. "Channel 12  2 callers  " takes 23
  // more, 93 in all, and the whole row is then cut to 79.
  EXPECT_EQ(shown[1], CutText("Channel 12  2 callers  " + topic.Text.substr(0, 70), 79));
  // The one caller here is the sysop, counted because the last argument is false. With true the
  // channel has nobody left, and three rows become two.
  EXPECT_EQ(shown[2], "Channel 60  1 caller");
  // A hidden sysop is not counted, as the who list does not show him.
  EXPECT_EQ(LiveChannelLines(tables_, ChannelTopics{}, "BOARD SYSOP", true).size(), 2u);
  Run("/rooms");
  EXPECT_EQ(SentLines(), shown);
}

// The word itself is not read. In these cases three letters after the number turn ignoring off,
// and none, two or six turn it on, so NO ignores the line and YES does not.
TEST_F(CommandsTest, IgnoreGoesByTheArgumentsLength) {
  std::vector<UserOnRecord> users(12);
  users[0] = User("ANN LEE", 1);
  users[4] = User("FIVE", 5);
  users[11] = User("TWELVE", 12);
  Board(users, {Chat(1, 1)});
  struct Case {
    const char* Line;
    int Node;
    bool Ignored;
  } cases[] = {
      {"/i,5 ON", 5, true}, {"/i,5 OFF", 5, false},   {"/i,5 NO", 5, true},
      {"/i,5", 5, true},    {"/i,5 IGNORE", 5, true}, {"/i,5 YES", 5, false},
      {"/i,5 ON", 5, true}, {"/i,12 ON", 12, true},   {"/i,12 OFF", 12, false},
  };
  // The cases share one exchange, so each starts from what the one before left; their order
  // matters.
  for (const Case& c : cases) {
    Run(c.Line);
    EXPECT_EQ(Sent(), "") << c.Line;
    EXPECT_EQ(exchange_.Ignored(static_cast<uint16_t>(c.Node)), c.Ignored) << c.Line;
  }
  Run("/i,9 ON");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"No one on that line"});
  // A line with nobody on it is refused before anything is changed.
  EXPECT_FALSE(exchange_.Ignored(9));
}

TEST_F(CommandsTest, TogglesAndTheirTexts) {
  TwoCallers();
  Run("/f");
  Run("/filter");
  // The filter starts on, so /f turned it off and /filter turned it on again. Run dropped the
  // first answer, which leaves the second to be checked.
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Line Noise Filter now on"});
  EXPECT_TRUE(chat_.NoiseFilterOn());
  Run("/f");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Line Noise Filter now off"});

  Run("/l");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Show logons now off."});
  EXPECT_FALSE(logons_.ShowLogonsOn());
  // Somebody logs on between the two: the fresh snapshot knows them already.
  Board({User("ANN LEE", 1), User("BOB ROE", 2), User("NEW COMER", 3)}, {Chat(1, 1), Chat(1, 1)});
  Run("/l");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Show logons now on."});
  EXPECT_EQ(logons_.LogonSnapshot[3], "NEW COMER");
  line_.TakeSent();
  // With the newcomer already in the snapshot the watch finds no difference and announces nobody.
  logons_.WatchLogons("Board Sysop", false);
  EXPECT_EQ(Sent(), "");

  settings_.ShowLogonsLevel = 101;
  Run("/l");
  EXPECT_EQ(SentLines(),
            std::vector<std::string>{"Im sorry. You do not have enough access for this function"});
  // The refusal leaves the switch where it was.
  EXPECT_TRUE(logons_.ShowLogonsOn());
}

TEST_F(CommandsTest, InformationScreens) {
  TwoCallers();
  io_.TextColour = io_.SentColour = 3;
  Run("/v");
  // The baud comes from settings_.DropFileBaud, set to 2400 in SetUp.
  EXPECT_EQ(SentLines(), (std::vector<std::string>{
                             "",
                             " TOLVEX Version 1.0 8088 by the TOLVEX developers",
                             " Compiled on Thursday July 18, 1991   2:17:05 p.m. ",
                             "",
                             " Avatar Off",
                             " ANSI Off",
                             " Baud = 2400",
                             " Line = 01",
                             "",
                             " You are on channel 1",
                             " Notify Logons Active",
                             " Line noise filter Active",
                             "",
                         }));
  EXPECT_EQ(io_.TextColour, 7);
  self_.CommandLineLogon = true;
  chat_.SetNoiseFilter(false);
  logons_.SetShowLogons(false);
  Run("/version");
  std::vector<std::string> local = SentLines();
  ASSERT_EQ(local.size(), 13u);
  // With a command line logon this stands where the Baud line was, so the screen still has 13
  // lines.
  EXPECT_EQ(local[6], " Local Mode");
  EXPECT_EQ(local[10], " Notify Logins not Active");
  EXPECT_EQ(local[11], " Line noise filter Not Active");

  // No chathelp file anywhere: the built-in help, in the help colour.
  modes_.AnsiMode = true;
  Run("/?");
  std::string help = Sent();
  EXPECT_EQ(help.rfind("\x1b[0;1;37;40m/HELP  Help   /QUIT quit\r\n", 0), 0u);
  EXPECT_NE(help.find("/v Show General Info\r\n"), std::string::npos);
  EXPECT_NE(help.find("/me xx Say what you do"), std::string::npos);
  for (const char* line : {"/topic [text] Show or set the channel's topic\r\n",
                           "/rooms Channels where somebody is\r\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
  // The colour after the help is settings_.NormalColour, not the 7 that the version screen left
  // behind.
  EXPECT_EQ(io_.TextColour, 3);

  modes_.AnsiMode = false;
  limits_.SetTimeLimit(30);
  Run("/t");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Time left [30] mins"});
  EXPECT_EQ(io_.TextColour, 7);
  // This is a different switch from CommandLineLogon above: with it /time prints nothing.
  modes_.LocalMode = true;
  Run("/time");
  EXPECT_EQ(Sent(), "");
}

TEST_F(CommandsTest, HelpFromTheDisplayFileWhereverItIs) {
  TwoCallers();
  WriteFile(Ra("CHATHELP.ASC"), "from the text files path\r\n");
  Run("/h");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"from the text files path"});
  // The working directory belongs to the whole process, so it is saved here and must be restored
  // for the tests that follow.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // Both help files now exist, and the one in the working directory is the one shown. It opens
  // with an AVATAR colour command, which a plain caller must not receive; the literal is split
  // because the f of "from" is a hex digit.
  WriteFile(root_ + "/chathelp.avt",
            "\x16\x01\x0E"
            "from here\r\n");
  Run("/help");
  std::string sent = Sent();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(sent, "from here\r\n") << "a plain caller gets the text alone";
}

TEST_F(CommandsTest, YakFromPageToQuit) {
  Board({User("ANN LEE", 1), User("BOB ROE", 2), User("", 0), User("CAL TEN", 4)},
        {Chat(1, 3), Chat(1, 1), Chat(0, 0), Chat(1, 3)});
  WriteFile(exchange_.YakPath(1), "stale");
  Run("/y,3");
  EXPECT_EQ(SentLines(), std::vector<std::string>{"No one on that line"});
  EXPECT_EQ(chat_.YakPartner(), 0);

  Run("/y,2 now");
  EXPECT_EQ(chat_.YakPartner(), 2);
  EXPECT_FALSE(FileExists(exchange_.YakPath(1))) << "what came before the yak is dropped";
  EXPECT_EQ(SentLines(), std::vector<std::string>{"Now Polling user. Please wait. ESC to quit"});
  EXPECT_EQ(MailboxTexts(2),
            std::vector<std::string>{"ANN LEE has requested you to yak, type /Y,1"});
  uint16_t asking = 0;
  EXPECT_TRUE(ReadYakRequest(Mailbox(2).at(0), asking)) << "the page reads as one";
  EXPECT_EQ(asking, 1);
  EXPECT_EQ(MailboxTexts(4), std::vector<std::string>{"Is now in YAK"})
      << "the old channel hears it";
  EXPECT_EQ(log_, std::vector<std::string>{"#Went into YAK"});
  // State 2 marks the yak, and the channel is already 1 here although the caller came from channel
  // 3.
  EXPECT_EQ(ReadFile(ChatDir("CHAT.REC")).substr(12, 4), std::string("\x02\0\x01\0", 4));

  // Keys go straight out, one append each; no line is collected, no command seen.
  for (uint8_t key : std::string("a/q\b\x7f\r")) editor_.OnRemoteChar(key);
  // The backspace and the 7Fh each go out as backspace, blank, backspace, and the return as CR LF.
  // The /q is plain text during a yak, so leaves_ stays 0 below.
  EXPECT_EQ(ReadFile(exchange_.YakPath(2)), "ANN LEE is now in yak\r\na/q\b \b\b \b\r\n");
  EXPECT_EQ(Sent(), "a/q\b \b\b \b\r\n");
  EXPECT_EQ(leaves_, 0);
  EXPECT_TRUE(editor_.InputLine.empty());

  editor_.OnRemoteChar(27);
  EXPECT_EQ(chat_.YakPartner(), 2) << "an ESC may start a key's sequence";
  // No further byte came, so the ESC stands alone and ends the yak.
  editor_.OnRemoteTimeout();
  EXPECT_EQ(chat_.YakPartner(), 0);
  EXPECT_FALSE(editor_.CallerTyping);
  // The opening line takes 23 characters with its line end, "a/q" 3, the two erasures 6 and the
  // return 2; the farewell therefore starts at 34.
  EXPECT_EQ(ReadFile(exchange_.YakPath(2)).substr(34), "Has quit yak, press ESC");
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"", "Back to the REAL chat :)"}));
  EXPECT_EQ(log_.back(), "#Exited YAK");
  EXPECT_EQ(MailboxTexts(2).back(), "Has finished YAK'ing") << "channel 1 after a yak";
  EXPECT_EQ(ReadFile(ChatDir("CHAT.REC")).substr(12, 4), std::string("\x01\0\x01\0", 4));
}

// The partner's yak file is the caller's own here. The key is echoed at once, which TakeSent
// throws away, and comes a second time when the mailbox is drained, after the opening line.
TEST_F(CommandsTest, YakWithOneselfEchoesTwice) {
  TwoCallers();
  Run("/y,1");
  EXPECT_EQ(chat_.YakPartner(), 1);
  editor_.OnLocalChar('x');
  line_.TakeSent();
  exchange_.DrainYakMailbox();
  EXPECT_EQ(Sent(), "ANN LEE is now in yak\r\nx");
}

}  // namespace
}  // namespace tvx
