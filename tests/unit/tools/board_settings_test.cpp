/*
 * Checks the path between the settings text a sysop edits and the two binary records the door
 * reads. ParseSettingsText and ApplySetting fill a BoardSettings, its Chat and Ra parts encode to
 * TXCONFIG.CFG and CONFIG.RA bytes, and SettingsFromRecords with PrintSettingsText leads back to
 * text. The tests follow that circle both ways, then cover loose spelling, character sets, refused
 * input and records written by some other program. A text with any bad line must leave the
 * settings as they were.
 */
#include "tools/board_settings.h"

#include <gtest/gtest.h>

#include "records/chat_config.h"
#include "records/ra_config.h"

namespace tvx {
namespace {

// Values sit at the edges or fill both bytes: colours 0 and 255, level 65535, and 4097, which is
// 1001h. The colours differ from one another, and so do the levels, so two swapped offsets show
// up. The sysop name has the full 35 characters.
BoardSettings Sample() {
  BoardSettings b;
  b.Chat.ChatDirectory = "/bbs/chat/";
  b.Chat.NormalColour = 31;
  b.Chat.IncomingColour = 142;
  b.Chat.NoticeColour = 255;
  b.Chat.WhoListColour = 0;
  b.Chat.HelpColour = 112;
  b.Chat.PrivateMessageLevel = 10;
  b.Chat.ChangeChannelLevel = 65535;
  b.Chat.ShowLogonsLevel = 300;
  b.Chat.DisturbLevel = 4097;
  b.Chat.ExchangeType = 3;
  b.Ra.SysopName = std::string(35, 'S');
  b.Ra.HideSysop = 1;
  b.Ra.LogFileName = "/var/log/bbs/" + std::string(66, 'l');
  b.Ra.LogStyle = 2;
  b.Ra.TextFilesPath = "/bbs/txt/";
  return b;
}

// Text, then the bytes at the door's offsets, read back by the door's own decoders.
TEST(BoardSettingsTest, TextAndRecordsRoundTripThroughTheDoorsDecoders) {
  const BoardSettings sample = Sample();
  const std::string text = PrintSettingsText(sample);
  BoardSettings parsed;
  std::string error;
  ASSERT_TRUE(ParseSettingsText(text, parsed, error)) << error;
  // Comparing the printed text covers every setting that is printed, without a field-by-field
  // comparison of the two structs.
  EXPECT_EQ(PrintSettingsText(parsed), text);

  // Encoded from the parsed copy, not from the sample, so a value lost in either the text or the
  // record step fails below.
  const Bytes tx = parsed.Chat.Encode();
  const Bytes ra = parsed.Ra.Encode();
  // Decode gets a bare pointer and no length, so the sizes must hold before it is called.
  ASSERT_EQ(tx.size(), ChatConfig::kSize);
  ASSERT_EQ(ra.size(), RaConfigRecord::kSize);
  const ChatConfig chat = ChatConfig::Decode(tx.data());
  EXPECT_EQ(chat.ChatDirectory, "/bbs/chat/");
  EXPECT_EQ(chat.NormalColour, 31);
  EXPECT_EQ(chat.IncomingColour, 142);
  EXPECT_EQ(chat.NoticeColour, 255);
  EXPECT_EQ(chat.WhoListColour, 0);
  EXPECT_EQ(chat.HelpColour, 112);
  EXPECT_EQ(chat.PrivateMessageLevel, 10);
  EXPECT_EQ(chat.ChangeChannelLevel, 65535);
  EXPECT_EQ(chat.ShowLogonsLevel, 300);
  EXPECT_EQ(chat.DisturbLevel, 4097);
  EXPECT_EQ(chat.ExchangeType, 3);
  const RaConfigRecord door = RaConfigRecord::Decode(ra.data());
  EXPECT_EQ(door.SysopName, std::string(35, 'S'));
  EXPECT_EQ(door.HideSysop, 1);
  EXPECT_EQ(door.LogFileName, sample.Ra.LogFileName);
  EXPECT_EQ(door.LogStyle, 2);
  EXPECT_EQ(door.TextFilesPath, "/bbs/txt/");
  // Closes the circle: records back to settings, and settings back to the text the test began
  // with.
  EXPECT_EQ(PrintSettingsText(SettingsFromRecords(tx.data(), ra.data())), text);

  // Only the fields the door reads are set: nothing spills into the unused bytes.
  for (size_t at : {0u, 1u, 93u, 94u, 99u, 100u, 105u, 108u, 110u, 119u})
    EXPECT_EQ(tx[at], 0) << "TXCONFIG.CFG byte " << at;
}

TEST(BoardSettingsTest, LinesAndOptionsAreReadAsASysopWritesThem) {
  BoardSettings b;
  std::string error;
  ASSERT_TRUE(
      ParseSettingsText("# a comment\r\n\n   \t\n  normal_colour=9  \r\n"
                        "sysop_name =  Jo Ann  Lee \nhide_sysop = yes\n"
                        "chat_directory = /srv/chat\ntext_files_path = C:\\RA\\TXT\n"
                        "log_file =\n",
                        b, error))
      << error;
  EXPECT_EQ(b.Chat.NormalColour, 9);
  // Blanks around the value are dropped, but the double blank inside the name is kept.
  EXPECT_EQ(b.Ra.SysopName, "Jo Ann  Lee");
  EXPECT_EQ(b.Ra.HideSysop, 1);
  EXPECT_EQ(b.Chat.ChatDirectory, "/srv/chat/") << "a directory gets its separator";
  // The backslashes stay as typed and a slash is added at the end. Reading from a record differs:
  // there backslashes become slashes, as a later test shows.
  EXPECT_EQ(b.Ra.TextFilesPath, "C:\\RA\\TXT/");
  EXPECT_EQ(b.Ra.LogFileName, "");
  // Applied to the same settings, so this has to turn the 1 set above back to 0.
  ASSERT_TRUE(ApplySetting("hide_sysop", "no", b, error)) << error;
  EXPECT_EQ(b.Ra.HideSysop, 0);
  ASSERT_TRUE(ApplySetting("exchange_type", "0", b, error)) << error;
  EXPECT_EQ(b.Chat.ExchangeType, 0);
}

// The sysop writes UTF-8; CONFIG.RA holds the PC set, as the BBS and the door read it.
TEST(BoardSettingsTest, ASysopNameIsKeptInThePcCharacterSet) {
  // Typed is the sysop's input, Stored the bytes kept in the record, and Printed the UTF-8 shown
  // again. Printed differs from Typed where a letter was replaced: the stored "o" cannot become
  // "ø" again.
  struct Case {
    std::string Typed, Stored, Printed;
  } cases[] = {
      {"Zo\xC3\xA9 Gr\xC3\xBCn", "Zo\x82 Gr\x81n", "Zo\xC3\xA9 Gr\xC3\xBCn"},
      // No ø in the PC set: its nearest letter, as in a caller's typing.
      {"Bj\xC3\xB8rn \xC3\x98"
       "deg\xC3\xA5rd",
       "Bjorn Odeg\x86rd", "Bjorn Odeg\xC3\xA5rd"},
      // A name already in PC bytes (not UTF-8) is taken as it is.
      {"Zo\x82", "Zo\x82", "Zo\xC3\xA9"},
      {"Plain Name", "Plain Name", "Plain Name"},
  };
  for (const Case& c : cases) {
    BoardSettings b;
    std::string error;
    ASSERT_TRUE(ApplySetting("sysop_name", c.Typed, b, error)) << c.Typed << error;
    // Goes through Encode and Decode so that the record's own bytes are compared. The temporary
    // buffer lives until the end of this statement, so the pointer is good for the call.
    EXPECT_EQ(RaConfigRecord::Decode(b.Ra.Encode().data()).SysopName, c.Stored) << c.Typed;
    const std::string printed = PrintSettingsText(b);
    EXPECT_NE(printed.find("sysop_name = " + c.Printed + "\n"), std::string::npos) << printed;
    BoardSettings again;
    // The printed form is read in again, because a name that changed on each pass would drift
    // every time the settings were saved.
    ASSERT_TRUE(ParseSettingsText(printed, again, error)) << error;
    EXPECT_EQ(again.Ra.SysopName, c.Stored) << "print then write keeps the name";
  }
  // 35 PC characters fit though their UTF-8 is longer.
  BoardSettings b;
  std::string error;
  std::string longName;
  // 35 letters of two bytes each make 70 bytes, yet the name fits: the limit of 35 applies after
  // conversion to one byte per letter.
  for (int i = 0; i < 35; ++i) longName += "\xC3\xA9";
  EXPECT_TRUE(ApplySetting("sysop_name", longName, b, error)) << error;
}

TEST(BoardSettingsTest, BadLinesNameTheLineAndKeyAndChangeNothing) {
  struct Case {
    std::string Text;
    // The exact message. A number too large for 64 bits is still "out of range", while "+-3" is
    // "not a number". The chat directory case types 80 characters, and the added separator makes
    // 81, so the value is refused and shown with the slash.
    std::string Error;
  } cases[] = {
      {"normal_colour = 7\ncolour = 3\n", "line 2: unknown key 'colour'"},
      {"\n\nhelp_colour = 256\n", "line 3: help_colour: '256' is out of range (0 to 255)"},
      {"help_colour = -1\n", "line 1: help_colour: '-1' is out of range (0 to 255)"},
      {"disturb_level = 65536\n", "line 1: disturb_level: '65536' is out of range (0 to 65535)"},
      {"disturb_level = 12x\n", "line 1: disturb_level: '12x' is not a number (0 to 65535)"},
      {"normal_colour = abc\n", "line 1: normal_colour: 'abc' is not a number (0 to 255)"},
      {"normal_colour = +-3\n", "line 1: normal_colour: '+-3' is not a number (0 to 255)"},
      {"normal_colour = 99999999999999999999\n",
       "line 1: normal_colour: '99999999999999999999' is out of range (0 to 255)"},
      {"sysop_name = \xC9\x99 uro\n",
       "line 1: sysop_name: '\xC9\x99' is not in the PC character set"},
      {"exchange_type = 1\n", "line 1: exchange_type: '1' is out of range (0 or 3)"},
      {"log_style = 3\n", "line 1: log_style: '3' is out of range (0 to 2)"},
      {"hide_sysop = maybe\n", "line 1: hide_sysop: 'maybe' is not yes or no"},
      {"sysop_name = " + std::string(36, 'x') + "\n",
       "line 1: sysop_name: '" + std::string(36, 'x') + "' is longer than 35 characters"},
      {"chat_directory = /" + std::string(79, 'c') + "\n",
       "line 1: chat_directory: '/" + std::string(79, 'c') + "/' is longer than 80 characters"},
      {"sysop_name = Ann\nthis is junk\n", "line 2: 'this is junk' is not 'key = value'"},
      {"sysop_name = A\x01nn\n", "line 1: sysop_name: the value holds a control character"},
  };
  for (const Case& c : cases) {
    // Starts from Sample and not from defaults, so a good line applied before a bad one would
    // show: the first case sets normal_colour to 7, but 31 must remain.
    BoardSettings b = Sample();
    std::string error;
    EXPECT_FALSE(ParseSettingsText(c.Text, b, error)) << c.Text;
    EXPECT_EQ(error, c.Error) << c.Text;
    EXPECT_EQ(PrintSettingsText(b), PrintSettingsText(Sample())) << "changed by: " << c.Text;
  }
  // Every bad line of a text is named at once, so one edit mends them all.
  BoardSettings b = Sample();
  std::string error;
  EXPECT_FALSE(
      ParseSettingsText("colour = 3\nsysop_name = Ann\nhelp_colour = 256\njunk\n", b, error));
  EXPECT_EQ(error,
            "line 1: unknown key 'colour'\n"
            "line 3: help_colour: '256' is out of range (0 to 255)\n"
            "line 4: 'junk' is not 'key = value'");
  EXPECT_EQ(PrintSettingsText(b), PrintSettingsText(Sample()));
}

TEST(BoardSettingsTest, RecordsOfAnotherWriterPrintAsTheDoorReadsThem) {
  Bytes tx(ChatConfig::kSize, 0), ra(RaConfigRecord::kSize, 0);
  // A chat directory without its separator and a wild length byte.
  const std::string dir = "C:\\TOLVEX";
  // A string in the record is a length byte followed by its characters, here 9 and then the path,
  // which is why the copy below starts one byte later.
  tx[ChatConfig::kChatDirectoryAt] = static_cast<uint8_t>(dir.size());
  std::copy(dir.begin(), dir.end(), tx.begin() + ChatConfig::kChatDirectoryAt + 1);
  // A length of 200 is more than the field can hold, so the read must stop at 35.
  ra[1374] = 200;
  const BoardSettings b = SettingsFromRecords(tx.data(), ra.data());
  EXPECT_EQ(b.Chat.ChatDirectory, "C:/TOLVEX/");
  // The 35 zero bytes count as characters, so this is a string of length 35 and not an empty one.
  EXPECT_EQ(b.Ra.SysopName, std::string(35, '\0'));
  EXPECT_EQ(b.Chat.NormalColour, 0);
}

}  // namespace
}  // namespace tvx
