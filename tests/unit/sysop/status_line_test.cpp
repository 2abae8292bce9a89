/*
 * Checks how a page number and a set of caller facts become text on rows 24 and 25 of an 80-column
 * screen. The StatusPagePieces tests look at the pieces as plain data (column, row, text), so
 * wording and position are settled without a screen. The DrawStatusPage tests then draw on a
 * PcScreen and read the cells back, which shows what a page does to text already there. Drawing a
 * page does not clear the rows first, so BlankStatusRows has to come before it wherever old text
 * would matter.
 */
#include "sysop/status_line.h"

#include <gtest/gtest.h>

#include "platform/pc_screen.h"

namespace tvx {
namespace {

// The numbers all differ, so a piece that shows the wrong field fails its comparison. Tests take
// this copy and change just the fields they are about.
StatusFacts SampleFacts() {
  StatusFacts f;
  f.CallerName = "John Smith";
  f.Location = "Leeds";
  f.DataPhone = "555-1111";
  f.VoicePhone = "555-2222";
  f.LastTime = "14:17";
  f.LastDate = "07-18-91";
  f.FirstDate = "01-02-90";
  f.LastCaller = "Ann Other";
  f.Handle = "Smithy";
  f.NodeText = "07";
  f.Baud = 2400;
  f.TotalCalls = 123456;
  f.Security = 100;
  f.TimesCalled = 42;
  f.Uploads = 3;
  f.Downloads = 12;
  f.UploadK = 150;
  f.DownloadK = 900;
  f.MsgsPosted = 17;
  f.HighRead = 3021;
  f.NetmailCredit = 50;
  f.MinutesLeft = 45;
  return f;
}

// Columns and rows count from 1. This reads along a single row and does not wrap, so col + n - 1
// must stay within 80: column 71 with n = 10 ends exactly at the edge.
std::string Cells(const PcScreen& s, int col, int row, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(s.Cell(col + i, row).Char);
  return out;
}

TEST(VideoAttr, BackgroundTimesSixteenPlusForeground) {
  EXPECT_EQ(VideoAttr(0, 7), 0x70);
  EXPECT_EQ(VideoAttr(15, 1), 0x1F);
  EXPECT_EQ(VideoAttr(7, 0), 0x07);
  EXPECT_EQ(VideoAttr(15, 15), 0xFF);
  EXPECT_EQ(VideoAttr(0, 16), 0x00);  // kept to 8 bits
}

TEST(StatusPagePieces, PageZeroInOrder) {
  StatusFacts f = SampleFacts();
  auto p = StatusPagePieces(0, f);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].Column, 1);
  EXPECT_EQ(p[0].Row, 24);
  EXPECT_EQ(p[0].Text, "John Smith of Leeds at 2400");
  EXPECT_EQ(p[1].Column, 71);
  EXPECT_EQ(p[1].Row, 24);
  EXPECT_EQ(p[1].Text, "[Line: 07]");
  EXPECT_EQ(p[2].Column, 1);
  EXPECT_EQ(p[2].Row, 25);
  // The 27 characters and 13 blanks together cover columns 1 to 40, so the blanks wipe the tail of
  // a longer text drawn there before.
  EXPECT_EQ(p[2].Text, "Security: 100 Time: 45 mins" + std::string(13, ' '));
  EXPECT_EQ(p[3].Column, 72);
  EXPECT_EQ(p[3].Row, 25);
  EXPECT_EQ(p[3].Text, std::string(9, ' '));

  f.AnsiMode = f.AvatarMode = true;
  f.MultitaskerTag = "[DV]";
  p = StatusPagePieces(0, f);
  // The optional pieces follow the four fixed ones in the order ANSI, AVT, multitasker, although
  // the multitasker's column 50 lies furthest left. The three tags end at columns 63, 69 and 53,
  // so none runs into its neighbour or into the blanks from column 72.
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p[4].Column, 58);
  EXPECT_EQ(p[4].Row, 25);
  EXPECT_EQ(p[4].Text, "[ANSI]");
  EXPECT_EQ(p[5].Column, 65);
  EXPECT_EQ(p[5].Row, 25);
  EXPECT_EQ(p[5].Text, "[AVT]");
  EXPECT_EQ(p[6].Column, 50);
  EXPECT_EQ(p[6].Row, 25);
  EXPECT_EQ(p[6].Text, "[DV]");

  f.Location = "";
  // With no location the word "of" goes too, so no gap is left before the speed.
  EXPECT_EQ(StatusPagePieces(0, f)[0].Text, "John Smith at 2400");
}

TEST(StatusPagePieces, PageZeroOptionalPiecesAlone) {
  StatusFacts f = SampleFacts();
  f.AvatarMode = true;
  auto p = StatusPagePieces(0, f);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[4].Text, "[AVT]");
  f.AvatarMode = false;
  f.MultitaskerTag = "[TAME]";
  p = StatusPagePieces(0, f);
  ASSERT_EQ(p.size(), 5u);
  // A tag keeps its column when the others are absent. [TAME] fills columns 50 to 55 and still
  // stops short of [ANSI] at 58.
  EXPECT_EQ(p[4].Column, 50);
  EXPECT_EQ(p[4].Text, "[TAME]");
}

TEST(StatusPagePieces, ConsoleLogonAndNegativeMinutes) {
  StatusFacts f = SampleFacts();
  f.Baud = 0;
  f.MinutesLeft = 9999;
  auto p = StatusPagePieces(0, f);
  EXPECT_EQ(p[0].Text, "John Smith of Leeds at 0");
  // The 13 blanks are a fixed tail, not padding to a width: with 9999 the piece grows to 29 + 13 =
  // 42 characters.
  EXPECT_EQ(p[2].Text, "Security: 100 Time: 9999 mins" + std::string(13, ' '));
  f.MinutesLeft = -3;
  f.Baud = 38400;
  p = StatusPagePieces(0, f);
  EXPECT_EQ(p[0].Text, "John Smith of Leeds at 38400");
  EXPECT_EQ(p[2].Text, "Security: 100 Time: -3 mins" + std::string(13, ' '));
}

TEST(StatusPagePieces, PageOne) {
  auto p = StatusPagePieces(1, SampleFacts());
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].Column, 1);
  EXPECT_EQ(p[0].Row, 24);
  EXPECT_EQ(p[0].Text, "Voice#: 555-2222");
  EXPECT_EQ(p[1].Column, 25);
  EXPECT_EQ(p[1].Row, 24);
  EXPECT_EQ(p[1].Text, "Last Call: 14:17 on 07-18-91 First Call: 01-02-90");
  EXPECT_EQ(p[2].Column, 1);
  EXPECT_EQ(p[2].Row, 25);
  // The leading blank makes this label as long as "Voice#:" on the row above, so both phone
  // numbers start in column 9.
  EXPECT_EQ(p[2].Text, " Data#: 555-1111");
  EXPECT_EQ(p[3].Column, 22);
  EXPECT_EQ(p[3].Row, 25);
  EXPECT_EQ(p[3].Text, "Times Called: 42");
}

TEST(StatusPagePieces, PagesTwoToFour) {
  StatusFacts f = SampleFacts();
  auto p = StatusPagePieces(2, f);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Column, 1);
  EXPECT_EQ(p[0].Row, 24);
  EXPECT_EQ(p[0].Text, "Uploads: 150k, 3 files  Downloads: 900k, 12 files");

  p = StatusPagePieces(3, f);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Row, 24);
  EXPECT_EQ(p[0].Text, "Last Caller: Ann Other Total System Calls: 123456 Security: 100");

  p = StatusPagePieces(4, f);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Column, 1);
  EXPECT_EQ(p[0].Row, 24);
  EXPECT_EQ(p[0].Text, "Msgs Posted: 17 High Read: 3021");
  EXPECT_EQ(p[1].Column, 1);
  EXPECT_EQ(p[1].Row, 25);
  EXPECT_EQ(p[1].Text, "Netmail Credit: 50 Handle: Smithy");

  // A page number outside 0 to 4 gives an empty list; it is neither clamped nor wrapped round to a
  // real page.
  EXPECT_TRUE(StatusPagePieces(5, f).empty());
  EXPECT_TRUE(StatusPagePieces(-1, f).empty());
}

TEST(StatusPagePieces, LargeUnsignedNumbers) {
  StatusFacts f = SampleFacts();
  f.UploadK = 65535;
  f.Security = 65535;
  // The call total is signed and prints as -1, while the two values of 65535 must not turn
  // negative.
  f.TotalCalls = -1;
  // Searching backwards from position 0 can match only at position 0, so this is a test for the
  // prefix.
  EXPECT_EQ(StatusPagePieces(2, f)[0].Text.rfind("Uploads: 65535k, ", 0), 0u);
  EXPECT_EQ(StatusPagePieces(3, f)[0].Text,
            "Last Caller: Ann Other Total System Calls: -1 Security: 65535");
}

TEST(BlankStatusRows, EightyBlanksInStatusColours) {
  PcScreen s;
  s.VideoWrite(1, 24, 0x1F, "junk");
  // Four characters from column 77 reach column 80, so the last cell of the last row must be
  // blanked as well.
  s.VideoWrite(77, 25, 0x1F, "junk");
  BlankStatusRows(s);
  for (int row = 24; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(s.Cell(col, row).Char, ' ') << col << "," << row;
      EXPECT_EQ(s.Cell(col, row).Attr, 0x70) << col << "," << row;
    }
  EXPECT_EQ(s.Cell(80, 23).Attr, 7);  // row 23 untouched
}

TEST(DrawStatusPage, PageZeroOnLineSeven) {
  PcScreen s;
  s.GotoXY(5, 6);
  // The position is read back, not assumed, so the test compares before with after and does not
  // depend on how the cursor is counted.
  const int cx = s.CursorColumn(), cy = s.CursorRow();
  BlankStatusRows(s);
  StatusFacts f = SampleFacts();
  DrawStatusPage(s, 0, f);
  EXPECT_EQ(Cells(s, 71, 24, 10), "[Line: 07]");
  for (int col = 71; col <= 80; ++col) EXPECT_EQ(s.Cell(col, 24).Attr, 0x70);
  EXPECT_EQ(s.RowText(24).substr(0, 27), "John Smith of Leeds at 2400");
  EXPECT_EQ(s.RowText(25).substr(0, 40), "Security: 100 Time: 45 mins" + std::string(13, ' '));
  EXPECT_EQ(s.CursorColumn(), cx);  // direct writes never move the cursor
  EXPECT_EQ(s.CursorRow(), cy);
}

TEST(DrawStatusPage, TagsUnderDesqView) {
  PcScreen s;
  BlankStatusRows(s);
  StatusFacts f = SampleFacts();
  f.AnsiMode = f.AvatarMode = true;
  f.MultitaskerTag = "[DV]";
  DrawStatusPage(s, 0, f);
  EXPECT_EQ(Cells(s, 50, 25, 4), "[DV]");
  EXPECT_EQ(Cells(s, 58, 25, 6), "[ANSI]");
  EXPECT_EQ(Cells(s, 65, 25, 5), "[AVT]");
  EXPECT_EQ(Cells(s, 72, 25, 9), std::string(9, ' '));
  EXPECT_EQ(s.Cell(50, 25).Attr, 0x70);
}

TEST(DrawStatusPage, PageTwoWritesRowTwentyFourOnly) {
  PcScreen s;
  BlankStatusRows(s);
  StatusFacts f = SampleFacts();
  DrawStatusPage(s, 1, f);
  const std::string row25 = s.RowText(25);
  BlankStatusRows(s);  // ShowStatusPage blanks both rows on a page change
  DrawStatusPage(s, 2, f);
  EXPECT_EQ(s.RowText(24).substr(0, 49), "Uploads: 150k, 3 files  Downloads: 900k, 12 files");
  EXPECT_EQ(s.RowText(25), std::string(80, ' '));
  // Without the blanking, page 2 leaves row 25 as it was.
  DrawStatusPage(s, 1, f);
  // Page 2 has a single piece, on row 24, so the phone number and call count that page 1 put on
  // row 25 stay visible.
  DrawStatusPage(s, 2, f);
  EXPECT_EQ(s.RowText(25), row25);
}

TEST(DrawStatusPage, ShorterPieceLeavesTheRestOfALongerOne) {
  PcScreen s;
  BlankStatusRows(s);
  StatusFacts f = SampleFacts();
  f.CallerName = "Bartholomew Longname";
  DrawStatusPage(s, 0, f);
  f.CallerName = "Al";
  DrawStatusPage(s, 0, f);
  const std::string longer = "Bartholomew Longname of Leeds at 2400";
  const std::string shorter = "Al of Leeds at 2400";
  // The new text is 19 characters and the old one 37, so columns 20 to 37 keep their old cells and
  // the row reads "Al of Leeds at 2400e of Leeds at 2400".
  EXPECT_EQ(s.RowText(24).substr(0, longer.size()), shorter + longer.substr(shorter.size()));
}

TEST(VideoWrite, CutsAtEightyAndGoesOnIntoTheNextRow) {
  PcScreen s;
  BlankStatusRows(s);
  // This overload takes foreground and background apart, where the PcScreen member takes the
  // finished attribute byte. The limit of 80 counts characters, not columns: these 20 all get
  // written, ten up to the edge and ten on the next row.
  VideoWrite(s, 71, 24, 0, 7, "0123456789ABCDEFGHIJ");
  EXPECT_EQ(Cells(s, 71, 24, 10), "0123456789");
  EXPECT_EQ(Cells(s, 1, 25, 10), "ABCDEFGHIJ");
  EXPECT_EQ(s.Cell(11, 25).Char, ' ');

  PcScreen t;
  VideoWrite(t, 1, 24, 15, 1, std::string(100, 'x'));
  EXPECT_EQ(t.RowText(24), std::string(80, 'x'));
  EXPECT_EQ(t.Cell(1, 24).Attr, 0x1F);
  EXPECT_EQ(t.Cell(1, 25).Char, ' ');  // the 20 characters past 80 were cut
}

TEST(VideoWrite, EmptyTextWritesNothing) {
  PcScreen s;
  // The version must stand still as well as the cell, so that an empty write does not count as a
  // change to the screen.
  const uint64_t v = s.Version();
  VideoWrite(s, 1, 24, 0, 7, "");
  EXPECT_EQ(s.Cell(1, 24).Attr, 7);
  EXPECT_EQ(s.Version(), v);
}

}  // namespace
}  // namespace tvx
