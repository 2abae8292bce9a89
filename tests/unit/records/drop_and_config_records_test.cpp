// Each layout's encoder against its decoder: what the sysop's tools and the demo
// board write is what the door reads.
#include <gtest/gtest.h>

#include "records/chat_config.h"
#include "records/door32_sys.h"
#include "records/dor_info.h"
#include "records/exit_info.h"
#include "records/ra_config.h"

namespace tvx {
namespace {

// Every field gets a different value, so two swapped fields cannot pass unnoticed. Of the levels,
// 300, 4097 and 65535 need two bytes and would come back changed if a field were narrowed to one.
TEST(ChatConfigRecord, EncodeThenDecodeGivesEveryField) {
  ChatConfig c;
  c.ChatDirectory = "/bbs/chat/";
  c.NormalColour = 0x1F;
  c.IncomingColour = 0x8E;
  c.NoticeColour = 255;
  c.WhoListColour = 0;
  c.HelpColour = 0x70;
  c.PrivateMessageLevel = 65535;
  c.ChangeChannelLevel = 1;
  c.ShowLogonsLevel = 300;
  c.DisturbLevel = 4097;
  c.ExchangeType = 3;
  const std::vector<uint8_t> bytes = c.Encode();
  // Decode takes a bare pointer and no length, so the size has to be right before it is called;
  // the assertion ends the test otherwise.
  ASSERT_EQ(bytes.size(), ChatConfig::kSize);
  const ChatConfig d = ChatConfig::Decode(bytes.data());
  EXPECT_EQ(d.ChatDirectory, c.ChatDirectory);
  EXPECT_EQ(d.NormalColour, c.NormalColour);
  EXPECT_EQ(d.IncomingColour, c.IncomingColour);
  EXPECT_EQ(d.NoticeColour, c.NoticeColour);
  EXPECT_EQ(d.WhoListColour, c.WhoListColour);
  EXPECT_EQ(d.HelpColour, c.HelpColour);
  EXPECT_EQ(d.PrivateMessageLevel, c.PrivateMessageLevel);
  EXPECT_EQ(d.ChangeChannelLevel, c.ChangeChannelLevel);
  EXPECT_EQ(d.ShowLogonsLevel, c.ShowLogonsLevel);
  EXPECT_EQ(d.DisturbLevel, c.DisturbLevel);
  EXPECT_EQ(d.ExchangeType, c.ExchangeType);
  // Re-encoding what was read gives the same bytes: nothing is lost or moved.
  EXPECT_EQ(d.Encode(), bytes);
  // A directory longer than its field is cut to it, never written past it.
  c.ChatDirectory = std::string(100, 'd');
  const std::vector<uint8_t> cut = c.Encode();
  // The length byte says 80 for the 100 characters given. Byte 83 still reads 0x1F, the value
  // given to NormalColour, and not a spilled 'd' (0x64).
  EXPECT_EQ(cut[ChatConfig::kChatDirectoryAt], 80);
  EXPECT_EQ(cut[83], 0x1F);
}

// The long texts, 35 characters for the name and 79 for the log file, must come back whole. Only
// five fields are compared by name; encoding the decoded record again also compares all the
// remaining bytes.
TEST(RaConfigRecordTest, EncodeThenDecodeGivesEveryField) {
  RaConfigRecord r;
  r.TextFilesPath = "/bbs/txt/";
  r.SysopName = std::string(35, 'S');
  r.LogFileName = "/var/log/" + std::string(70, 'l');
  r.HideSysop = 1;
  r.LogStyle = 2;
  const std::vector<uint8_t> bytes = r.Encode();
  ASSERT_EQ(bytes.size(), RaConfigRecord::kSize);
  const RaConfigRecord d = RaConfigRecord::Decode(bytes.data());
  EXPECT_EQ(d.TextFilesPath, r.TextFilesPath);
  EXPECT_EQ(d.SysopName, r.SysopName);
  EXPECT_EQ(d.LogFileName, r.LogFileName);
  EXPECT_EQ(d.HideSysop, 1);
  EXPECT_EQ(d.LogStyle, 2);
  EXPECT_EQ(d.Encode(), bytes);
}

// Writing and reading use different types here: EncodeExitInfo lays out the plain fields, and
// ExitInfoRecord reads them back from its raw Bytes. Fields not set below are compared with the
// defaults of ExitInfoFields.
TEST(ExitInfoRecordTest, EncodedFieldsReadBackThroughEachAccessor) {
  ExitInfoFields f;
  f.Baud = 38400;
  // A negative count shows that the accessor keeps the sign.
  f.TotalCalls = -2;
  f.UserName = "Ann Lee";
  // Avatar and Ansi are set to opposite values, so an accessor that read the other's flag would
  // fail.
  f.Avatar = true;
  f.Ansi = false;
  f.Handle = std::string(35, 'h');
  ExitInfoRecord r;
  const std::vector<uint8_t> bytes = EncodeExitInfo(f);
  ASSERT_EQ(bytes.size(), ExitInfoRecord::kSize);
  // The copy is bounded only by its source, which is why the size is asserted first: a longer
  // result would run past Bytes.
  std::copy(bytes.begin(), bytes.end(), r.Bytes.begin());
  EXPECT_EQ(r.Baud(), 38400);
  EXPECT_EQ(r.TotalCalls(), -2);
  EXPECT_EQ(r.LastCaller(), f.LastCaller);
  EXPECT_EQ(r.UserName(), "Ann Lee");
  EXPECT_EQ(r.Location(), f.Location);
  EXPECT_EQ(r.DataPhone(), f.DataPhone);
  EXPECT_EQ(r.VoicePhone(), f.VoicePhone);
  EXPECT_EQ(r.LastTime(), f.LastTime);
  EXPECT_EQ(r.LastDate(), f.LastDate);
  EXPECT_FALSE(r.AnsiMode());
  EXPECT_TRUE(r.AvatarMode());
  EXPECT_EQ(r.NetmailCredit(), f.NetmailCredit);
  EXPECT_EQ(r.MsgsPosted(), f.MsgsPosted);
  EXPECT_EQ(r.HighRead(), f.HighRead);
  EXPECT_EQ(r.Security(), f.Security);
  EXPECT_EQ(r.TimesCalled(), f.TimesCalled);
  EXPECT_EQ(r.Uploads(), f.Uploads);
  EXPECT_EQ(r.Downloads(), f.Downloads);
  EXPECT_EQ(r.UploadK(), f.UploadK);
  EXPECT_EQ(r.DownloadK(), f.DownloadK);
  EXPECT_EQ(r.TimeLeft(), f.TimeLeft);
  EXPECT_EQ(r.Handle(), f.Handle);
  EXPECT_EQ(r.FirstDate(), f.FirstDate);
}

// The literal text pins the order of the lines, which a round trip alone could not: an encoder and
// a parser that shared the same wrong order would still agree.
TEST(Door32Record, EncodeThenParseGivesEveryLine) {
  Door32Info d;
  d.CommType = 2;
  d.Handle = 7;
  d.Baud = 38400;
  d.BbsName = "TOLVEX demo board";
  d.UserRecord = 3;
  d.RealName = "Ann Lee";
  d.Alias = "annie";
  d.Security = 100;
  d.MinutesLeft = 60;
  d.Emulation = 1;
  d.Node = 3;
  const std::string text = d.Encode();
  // The layout a board writes: eleven lines, each ended by CR LF.
  EXPECT_EQ(
      text,
      "2\r\n7\r\n38400\r\nTOLVEX demo board\r\n3\r\nAnn Lee\r\nannie\r\n100\r\n60\r\n1\r\n3\r\n");
  const Door32Info p = ParseDoor32(text);
  // The CR LF after the last value ends line eleven and does not count as the start of a twelfth.
  EXPECT_EQ(p.Lines, 11);
  EXPECT_EQ(p.CommType, 2);
  EXPECT_EQ(p.Handle, 7);
  EXPECT_EQ(p.Baud, 38400u);
  EXPECT_EQ(p.BbsName, d.BbsName);
  EXPECT_EQ(p.UserRecord, 3);
  EXPECT_EQ(p.RealName, d.RealName);
  EXPECT_EQ(p.Alias, d.Alias);
  EXPECT_EQ(p.Security, 100);
  EXPECT_EQ(p.MinutesLeft, 60);
  EXPECT_EQ(p.Emulation, 1);
  EXPECT_EQ(p.Node, 3);
  EXPECT_EQ(p.Encode(), text);
  // The line spec is built from parsed values: communication type 2 with handle 7 gives
  // "telnet-handed:7".
  EXPECT_EQ(Door32LineSpec(p), "telnet-handed:7");
}

// Comm type 0 is a local session, unless the board runs its doors on standard input and
// output: then the caller is there, whatever the handle says.
TEST(Door32SysRecord, LocalCommTypeIsStdioWhereTheCallerIsOnIt) {
  const struct {
    int CommType, Handle;
    bool CallerOnStdio;
    const char* Line;
  } cases[] = {{0, -1, false, ""},     {0, -1, true, "stdio"},          {0, 5, true, "stdio"},
               {2, -1, true, "stdio"}, {2, 9, true, "telnet-handed:9"}, {1, 4, false, "fd:4"}};
  for (const auto& c : cases) {
    Door32Info d;
    d.CommType = c.CommType;
    d.Handle = c.Handle;
    EXPECT_EQ(Door32LineSpec(d, c.CallerOnStdio), c.Line)
        << c.CommType << "/" << c.Handle << "/" << c.CallerOnStdio;
  }
}

// A board may write the caller's name in UTF-8 or in the PC's set: the door's name is
// in the PC's set either way, letters it lacks as their nearest.
TEST(Door32Record, CallerNameInThePcSet) {
  struct Case {
    std::string RealName, Alias, Name;
  };
  const Case cases[] = {
      {"\xC5\x81ukasz Nowak", "", "Lukasz Nowak"},
      {"Ann Lee", "Bj\xC3\xB8rn \xC3\x86r\xC3\xB8", "Bjorn \x92ro"},
      {"Andr\xC3\xA9 M\xC3\xBCller", "", "Andr\x82 M\x81ller"},
      {"Andr\x82 M\x81ller", "", "Andr\x82 M\x81ller"},  // the PC's set already
      {"\xC9\xCD\xBB Box", "", "\xC9\xCD\xBB Box"},      // not UTF-8 at all
      {std::string(40, 'x'), "", std::string(35, 'x')},
  };
  for (const Case& c : cases) {
    Door32Info d;
    d.RealName = c.RealName;
    d.Alias = c.Alias;
    EXPECT_EQ(d.CallerName(), c.Name) << c.RealName;
    const ExitInfoRecord r = d.AsExitInfo();
    EXPECT_EQ(r.UserName(), c.Name) << c.RealName;
  }
}

TEST(DorInfoRecord, EncodedPortLineGivesThePort) {
  DorInfo d;
  d.BbsName = "TEST BOARD";
  d.SysopFirstName = "SYSOP";
  d.FirstName = "ANN";
  d.LastName = "LEE";
  d.Location = "Springfield";
  // COM ports count from 1 and FOSSIL ports from 0, so COM1 must give 0 and COM8 must give 7.
  for (int com : {1, 2, 8}) {
    d.ComNumber = com;
    const std::string text = d.Encode();
    EXPECT_EQ(DorInfoPortLine(text), "COM" + std::to_string(com));
    EXPECT_EQ(FossilPortFromDorInfo(DorInfoPortLine(text)), com - 1);
  }
  d.ComNumber = 2;
  // The empty third line has to be written all the same. The port is found by its place as the
  // fourth line, and leaving the blank out would move COM2 up to third.
  EXPECT_EQ(d.Encode(),
            "TEST BOARD\r\nSYSOP\r\n\r\nCOM2\r\n2400 BAUD,N,8,1\r\n0\r\nANN\r\nLEE\r\n"
            "Springfield\r\n1\r\n100\r\n60\r\n");
  // LF-only lines, and a file of fewer lines whose last one is taken.
  EXPECT_EQ(DorInfoPortLine("B\nS\nX\nCOM3 2400\n"), "COM3 2400");
  // Only three lines here, so the third stands in for the fourth, and its CR is not part of the
  // result. Empty text gives an empty port line.
  EXPECT_EQ(DorInfoPortLine("B\r\nS\r\nCOM4\r\n"), "COM4");
  EXPECT_EQ(DorInfoPortLine(""), "");
}

}  // namespace
}  // namespace tvx
