/*
 * Checks how cursor position reports reveal the character set a terminal draws with.
 * CharsetFromReports compares two reported positions, while CursorReportFilter picks such reports
 * out of the incoming bytes and passes the rest on. The filter is fed byte by byte, and Release
 * comes after the last byte to hand over what is still held back.
 */
#include "platform/charset_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

TEST(CharsetProbeTest, TheColumnsTheGlyphTookTellTheSet) {
  // Only the column step within one row decides: 11 - 10 = 1 or 12 - 10 = 2 gives Utf8, 13 - 10 =
  // 3 gives Pc.
  struct Case {
    const char* Name;
    std::vector<CursorReport> Reports;
    ProbedCharset Set;
  } cases[] = {
      {"one column", {{5, 10}, {5, 11}}, ProbedCharset::Utf8},
      {"drawn wide", {{5, 10}, {5, 12}}, ProbedCharset::Utf8},
      {"three PC glyphs", {{5, 10}, {5, 13}}, ProbedCharset::Pc},
      {"wrapped", {{5, 79}, {6, 2}}, ProbedCharset::Unknown},
      {"not moved", {{5, 10}, {5, 10}}, ProbedCharset::Unknown},
      {"one answer", {{5, 10}}, ProbedCharset::Unknown},
      {"none", {}, ProbedCharset::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CharsetFromReports(c.Reports), c.Set);
  }
}

TEST(CharsetProbeTest, ReportsAreTakenOutAndEverythingElsePasses) {
  // A sequence that turns out to be no report comes out whole; a second escape starts afresh, so
  // the first passes alone.
  struct Case {
    const char* Name;
    std::string In, Passed;
    size_t Reports;
  } cases[] = {
      {"two reports among keys", "a\x1b[12;40Rb\x1b[12;41R", "ab", 2},
      {"arrow key", "\x1b[A\x1b[B", "\x1b[A\x1b[B", 0},
      {"no column", "\x1b[12R", "\x1b[12R", 0},
      {"empty field", "\x1b[;5R", "\x1b[;5R", 0},
      {"escape then report", "\x1b\x1b[1;2R", "\x1b", 1},
      {"huge number", "\x1b[123456;1R", "\x1b[123456;1R", 0},
      {"lone escape let go", "\x1b", "\x1b", 0},
      {"text with a semicolon", "a;b", "a;b", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CursorReportFilter filter;
    std::string passed;
    for (char ch : c.In) filter.Feed(static_cast<uint8_t>(ch), passed);
    filter.Release(passed);
    EXPECT_EQ(passed, c.Passed);
    EXPECT_EQ(filter.Reports().size(), c.Reports);
  }
  CursorReportFilter filter;
  std::string passed;
  for (char ch : std::string("\x1b[7;33R")) filter.Feed(static_cast<uint8_t>(ch), passed);
  ASSERT_EQ(filter.Reports().size(), 1u);
  EXPECT_EQ(filter.Reports()[0].Row, 7);
  EXPECT_EQ(filter.Reports()[0].Column, 33);
}

}  // namespace
}  // namespace tvx
