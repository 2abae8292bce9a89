/*
 * Pins down the exact bytes sent for colour, cursor movement, clearing and repeated characters on
 * ANSI and AVATAR terminals, along with the plain ASCII fallback and the codes for line speeds.
 * The tests call free functions, compare the returned string or number, and share no state, so
 * they can run in any order. ANSI results are written as literals, while AVATAR results go through
 * a small helper because they may hold NUL bytes. Fixed examples mark the edges, and one seeded
 * random test packs texts and expands them again.
 */
#include "doorio/terminal_forms.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tvx {
namespace {

// Takes a list with its length, so a NUL can stand inside the result; a plain literal turned into
// a std::string would stop at the first one, as in 16h 01h 00h.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// 8Ch splits into blink (bit 7, "5"), bright (bit 3, "1"), foreground 4 and background 0. PC
// colour 4 is red, which ANSI numbers 1, hence 31 and 40.
TEST(AnsiColour, SpecExamples) {
  EXPECT_EQ(AnsiColour(7), "\x1b[0;37;40m");
  EXPECT_EQ(AnsiColour(9), "\x1b[0;1;34;40m");
  EXPECT_EQ(AnsiColour(0x8C), "\x1b[0;5;1;31;40m");
  EXPECT_EQ(AnsiColour(0x1F), "\x1b[0;1;37;44m");
}

TEST(AnsiColour, TableOfCases) {
  struct Case {
    uint16_t attr;
    const char* seq;
  };
  // Red and blue trade places between the two numberings: 1, 3, 4 and 6 become 4, 6, 1 and 3,
  // while 0, 2, 5 and 7 stay. The top bit is blink and not a bright background, so F0h gives 5 and
  // 47.
  const Case cases[] = {
      {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},   {0x02, "\x1b[0;32;40m"},
      {0x03, "\x1b[0;36;40m"},   {0x04, "\x1b[0;31;40m"},   {0x05, "\x1b[0;35;40m"},
      {0x06, "\x1b[0;33;40m"},   {0x08, "\x1b[0;1;30;40m"}, {0x0E, "\x1b[0;1;33;40m"},
      {0x0F, "\x1b[0;1;37;40m"}, {0x10, "\x1b[0;30;44m"},   {0x20, "\x1b[0;30;42m"},
      {0x30, "\x1b[0;30;46m"},   {0x40, "\x1b[0;30;41m"},   {0x50, "\x1b[0;30;45m"},
      {0x60, "\x1b[0;30;43m"},   {0x70, "\x1b[0;30;47m"},   {0x4E, "\x1b[0;1;33;41m"},
      {0x80, "\x1b[0;5;30;40m"}, {0x87, "\x1b[0;5;37;40m"}, {0xFF, "\x1b[0;5;1;37;47m"},
      {0xF0, "\x1b[0;5;30;47m"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiColour(c.attr), c.seq) << std::hex << c.attr;
}

// The colour byte carries only the low seven bits, and blink follows as a code of its own: 8Ch is
// sent as 0Ch and then 16h 02h.
TEST(AvatarColour, AttributeAndBlink) {
  EXPECT_EQ(AvatarColour(0x8C), Bytes({0x16, 0x01, 0x0C, 0x16, 0x02}));
  EXPECT_EQ(AvatarColour(0x07), Bytes({0x16, 0x01, 0x07}));
  EXPECT_EQ(AvatarColour(0x7F), Bytes({0x16, 0x01, 0x7F}));
  EXPECT_EQ(AvatarColour(0x80), Bytes({0x16, 0x01, 0x00, 0x16, 0x02}));
  EXPECT_EQ(AvatarColour(0xFF), Bytes({0x16, 0x01, 0x7F, 0x16, 0x02}));
  EXPECT_EQ(AvatarColour(0x00), Bytes({0x16, 0x01, 0x00}));
}

TEST(CursorMove, Ansi) {
  EXPECT_EQ(AnsiCursorMove(1, kCursorUp), "\x1b[1A");
  EXPECT_EQ(AnsiCursorMove(1, kCursorDown), "\x1b[1B");
  EXPECT_EQ(AnsiCursorMove(1, kCursorLeft), "\x1b[1D");
  EXPECT_EQ(AnsiCursorMove(1, kCursorRight), "\x1b[1C");
  EXPECT_EQ(AnsiCursorMove(12, kCursorRight), "\x1b[12C");
}

// The AVATAR move has no count, so it is repeated once per step, and zero steps send nothing.
TEST(CursorMove, Avatar) {
  EXPECT_EQ(AvatarCursorMove(1, kCursorUp), Bytes({0x16, 0x03}));
  EXPECT_EQ(AvatarCursorMove(1, kCursorDown), Bytes({0x16, 0x04}));
  EXPECT_EQ(AvatarCursorMove(1, kCursorLeft), Bytes({0x16, 0x05}));
  EXPECT_EQ(AvatarCursorMove(1, kCursorRight), Bytes({0x16, 0x06}));
  EXPECT_EQ(AvatarCursorMove(3, kCursorLeft), Bytes({0x16, 0x05, 0x16, 0x05, 0x16, 0x05}));
  EXPECT_EQ(AvatarCursorMove(0, kCursorLeft), "");
}

// Arguments are column, then row, but both forms send the row first. Values above 80 and 24 are
// cut to those, and negative ones become 0, not 1.
TEST(PlaceCursor, AnsiAndAvatarWithClamping) {
  EXPECT_EQ(AnsiPlaceCursor(10, 5), "\x1b[5;10H");
  EXPECT_EQ(AvatarPlaceCursor(10, 5), Bytes({0x16, 0x08, 0x05, 0x0A}));
  EXPECT_EQ(AnsiPlaceCursor(81, 25), "\x1b[24;80H");
  EXPECT_EQ(AnsiPlaceCursor(-4, -1), "\x1b[0;0H");
  EXPECT_EQ(AnsiPlaceCursor(80, 24), "\x1b[24;80H");
  EXPECT_EQ(AvatarPlaceCursor(200, 100), Bytes({0x16, 0x08, 24, 80}));
  EXPECT_EQ(AvatarPlaceCursor(-1, -1), Bytes({0x16, 0x08, 0, 0}));
}

TEST(ClearToLineEnd, BothForms) {
  EXPECT_EQ(AnsiClearToLineEnd(), "\x1b[0K");
  EXPECT_EQ(AvatarClearToLineEnd(), Bytes({0x16, 0x07}));
}

// Output keeps one character per input byte, so columns still line up: accented capitals become
// lower-case letters, and signs with no likeness become a space.
TEST(ToPlainAscii, AccentsAndBoxes) {
  EXPECT_EQ(ToPlainAscii("\x8E\x82"), "ae");
  EXPECT_EQ(ToPlainAscii("\x99\x9A\x90\x80"), "ouec");
  EXPECT_EQ(ToPlainAscii("\xDA\xC4\xBF"), "+-+");
  EXPECT_EQ(ToPlainAscii("\xB3\xBA\xDD\xDE"), "||||");
  EXPECT_EQ(ToPlainAscii("\xC9\xCD\xBB\xC8\xBC\xB0\xB1\xB2\xDB"), "+-+++++++");
  EXPECT_EQ(ToPlainAscii("\xC4\xCD\xDC\xDF"), "----");
  EXPECT_EQ(ToPlainAscii("\xAE\xAF\xE1\xE4\xED\xF0\xF6\xF8\xF9\xFA\xFD\x9E"), "<>bE0=/...2P");
  EXPECT_EQ(ToPlainAscii("\xA8\xFF\xFE\xE2"), "    ");
  // Below 80h everything passes unchanged, control characters included.
  std::string low;
  for (int c = 0; c < 0x80; ++c) low += static_cast<char>(c);
  EXPECT_EQ(ToPlainAscii(low), low);
}

TEST(ToPlainAscii, WholeTable) {
  const std::string expected =
      "cueaaaaceeeiiiaa"   // 80-8F
      "eaaooouuyoucfyPf"   // 90-9F
      "aiounnao     i<>"   // A0-AF
      "+++|++++++|+++++"   // B0-BF
      "++++-++++++++-++"   // C0-CF
      "++++++++++++-||-"   // D0-DF
      "ab  E    o   0  "   // E0-EF
      "=     / ... n2  ";  // F0-FF
  // A row one character short or long would shift all later entries, so the length is settled
  // before anything is indexed.
  ASSERT_EQ(expected.size(), 128u);
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  const std::string got = ToPlainAscii(high);
  ASSERT_EQ(got.size(), 128u);
  for (int c = 0x80; c <= 0xFF; ++c) {
    EXPECT_EQ(got[c - 0x80], expected[c - 0x80]) << std::hex << c;
    // Without the cast, a signed char of 80h or more would be negative and pass as small.
    EXPECT_LT(static_cast<unsigned char>(got[c - 0x80]), 0x80u) << std::hex << c;
  }
}

TEST(PackRepeats, ShortRunsUnchanged) {
  EXPECT_EQ(PackRepeats(""), "");
  EXPECT_EQ(PackRepeats("hello"), "hello");
  EXPECT_EQ(PackRepeats("======="), "=======");  // 7 equal
  EXPECT_EQ(PackRepeats("aab"), "aab");
}

// The first character is sent as itself and the count covers only the copies after it, so 8 equal
// give a count of 7.
TEST(PackRepeats, LongRuns) {
  EXPECT_EQ(PackRepeats("========"), Bytes({'=', 0x19, '=', 0x07}));  // 8 equal
  EXPECT_EQ(PackRepeats(std::string(20, '-')), Bytes({'-', 0x19, '-', 19}));
  EXPECT_EQ(PackRepeats("ab" + std::string(10, '*') + "cd"),
            Bytes({'a', 'b', '*', 0x19, '*', 9, 'c', 'd'}));
  EXPECT_EQ(PackRepeats(std::string(9, 'x') + std::string(3, 'y') + std::string(8, 'z')),
            Bytes({'x', 0x19, 'x', 8, 'y', 'y', 'y', 'z', 0x19, 'z', 7}));
  EXPECT_EQ(PackRepeats(std::string(255, ' ')), Bytes({' ', 0x19, ' ', 254}));
}

TEST(PackRepeats, LeadingNulsFollowTheAlgorithm) {
  // p starts as NUL, so leading NULs are held back and written as copies.
  EXPECT_EQ(PackRepeats(std::string(3, '\0') + "a"), std::string(3, '\0') + "a");
  // Here the first NUL already counts as a copy, so no literal precedes the code and the count is
  // 8, not 7.
  EXPECT_EQ(PackRepeats(std::string(8, '\0')), Bytes({0x19, 0x00, 8}));
}

TEST(PackRepeats, NeverLongerThanInputAndRoundTrips) {
  // A fixed seed makes a failure repeatable. Draws use the bits above the low 16, as the low bits
  // of such a generator repeat quickly.
  unsigned seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int len = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 256;
    while (static_cast<int>(text.size()) < len) {
      seed = seed * 1103515245u + 12345u;
      const char ch = "ab= \x19\x16"[(seed >> 16) % 6];
      seed = seed * 1103515245u + 12345u;
      text.append(1 + (seed >> 16) % 20, ch);
    }
    // The last run can overshoot by up to 19 characters.
    text.resize(static_cast<size_t>(len));
    const std::string packed = PackRepeats(text);
    ASSERT_LE(packed.size(), text.size());
    // Expand: 19h ch n is n copies of ch (texts here carry no 19h of their own when
    // packed output is ambiguous, so only check on texts without 19h).
    if (text.find('\x19') == std::string::npos) {
      std::string expanded;
      for (size_t i = 0; i < packed.size(); ++i) {
        if (packed[i] == '\x19' && i + 2 < packed.size()) {
          // Counts above 127 would turn negative as signed char and then into a huge length.
          expanded.append(static_cast<unsigned char>(packed[i + 2]), packed[i + 1]);
          i += 2;
        } else {
          expanded += packed[i];
        }
      }
      ASSERT_EQ(expanded, text);
    }
  }
}

// A count of 599 squeezed into one byte would read as 87, so the run has to be split.
TEST(PackRepeats, VeryLongRunKeepsCountsInOneByte) {
  const std::string packed = PackRepeats(std::string(600, 'x'));
  // 'x', then 599 repeats as 255 + 255 + 89.
  EXPECT_EQ(packed, Bytes({'x', 0x19, 'x', 255, 0x19, 'x', 255, 0x19, 'x', 89}));
}

// Codes do not rise with speed: 19200 and 38400 have 0 and 1, below the code for 300.
TEST(BaudCode, Table) {
  EXPECT_EQ(BaudCode(300), 2);
  EXPECT_EQ(BaudCode(600), 3);
  EXPECT_EQ(BaudCode(1200), 4);
  EXPECT_EQ(BaudCode(2400), 5);
  EXPECT_EQ(BaudCode(4800), 6);
  EXPECT_EQ(BaudCode(9600), 7);
  EXPECT_EQ(BaudCode(19200), 0);
  EXPECT_EQ(BaudCode(38400), 1);
}

// A rate between two entries takes the lower one, so 14400 counts as 9600. Anything under 300
// counts as 300, and anything over 38400 as 38400.
TEST(BaudCode, RatesOutsideTheTable) {
  EXPECT_EQ(BaudCode(0), 2);
  EXPECT_EQ(BaudCode(110), 2);
  EXPECT_EQ(BaudCode(299), 2);
  EXPECT_EQ(BaudCode(14400), 7);
  EXPECT_EQ(BaudCode(28800), 0);
  EXPECT_EQ(BaudCode(57600), 1);
  EXPECT_EQ(BaudCode(65535), 1);
}

}  // namespace
}  // namespace tvx
