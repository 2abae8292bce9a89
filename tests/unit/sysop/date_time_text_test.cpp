/*
 * Checks the date and time texts against fixed moments: the long date with its weekday, the
 * twelve-hour clock, and the short forms used in the log. MakeTm and At build the moments from
 * ordinary calendar numbers. One test goes on from today's date instead and takes its weekdays
 * from the C library.
 */
#include "sysop/date_time_text.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

// Takes the year and month as people write them and shifts them to what std::tm holds, so 1991 and
// 7 become 91 and 6. A weekday of -1 stands for "not given".
std::tm MakeTm(int year, int month, int day, int h, int m, int s, int wday = -1) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  t.tm_wday = wday;
  return t;
}

std::tm At(int h, int m, int s) {
  return MakeTm(1991, 7, 18, h, m, s, 4);
}

TEST(LongDate, SpecExample) {
  EXPECT_EQ(LongDate(MakeTm(1991, 7, 18, 14, 17, 5, 4)), "Thursday July 18, 1991");
}

// Without a weekday, LongDate has to work it out from the date. The dates include a leap day and
// both ends of a year, where such sums tend to slip.
TEST(LongDate, WeekdayFromTheDateWhenNotGiven) {
  EXPECT_EQ(LongDate(MakeTm(1991, 7, 18, 0, 0, 0)), "Thursday July 18, 1991");
  EXPECT_EQ(LongDate(MakeTm(2000, 1, 1, 0, 0, 0)), "Saturday January 1, 2000");
  EXPECT_EQ(LongDate(MakeTm(2024, 2, 29, 0, 0, 0)), "Thursday February 29, 2024");
  EXPECT_EQ(LongDate(MakeTm(2023, 9, 3, 0, 0, 0)), "Sunday September 3, 2023");
  EXPECT_EQ(LongDate(MakeTm(1999, 12, 31, 0, 0, 0)), "Friday December 31, 1999");
}

TEST(LongDate, AgreesWithLocaltime) {
  std::time_t now = std::time(nullptr);
  // 400 steps of three days cover about 1200 days, more than three years. As 3 and 7 share no
  // factor, every weekday comes up.
  for (int i = 0; i < 400; ++i) {
    std::time_t when = now + static_cast<std::time_t>(i) * 86400 * 3;
    std::tm t{};
    localtime_r(&when, &t);
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    EXPECT_EQ(LongDate(t).rfind(kDays[t.tm_wday], 0), 0u) << LongDate(t);
  }
}

// Midnight is hour 0, not 12. Hours from 13 on are padded to two columns, " 1:00:00", while
// morning hours such as "9:30:00" are not.
TEST(ClockTime, Boundaries) {
  EXPECT_EQ(ClockTime(At(0, 0, 7)), "0:00:07 a.m.");
  EXPECT_EQ(ClockTime(At(0, 5, 9)), "0:05:09 a.m.");
  EXPECT_EQ(ClockTime(At(9, 30, 0)), "9:30:00 a.m.");
  EXPECT_EQ(ClockTime(At(11, 59, 59)), "11:59:59 a.m.");
  EXPECT_EQ(ClockTime(At(12, 0, 0)), "12:00:00 p.m.");
  EXPECT_EQ(ClockTime(At(13, 0, 0)), " 1:00:00 p.m.");
  EXPECT_EQ(ClockTime(At(14, 17, 5)), " 2:17:05 p.m.");
  EXPECT_EQ(ClockTime(At(21, 59, 0)), " 9:59:00 p.m.");
  EXPECT_EQ(ClockTime(At(22, 0, 0)), "10:00:00 p.m.");
  EXPECT_EQ(ClockTime(At(23, 59, 59)), "11:59:59 p.m.");
}

TEST(LogDateTime, StyleZeroLayout) {
  EXPECT_EQ(LogDate(At(14, 17, 5)), "18-Jul");
  EXPECT_EQ(LogTime(At(14, 17, 5)), "14:17:05");
  EXPECT_EQ(LogDate(MakeTm(1991, 1, 5, 0, 0, 0)), "05-Jan");
  EXPECT_EQ(LogDate(MakeTm(1991, 12, 31, 0, 0, 0)), "31-Dec");
  EXPECT_EQ(LogTime(At(0, 0, 7)), "00:00:07");
  EXPECT_EQ(LogTime(At(9, 5, 0)), "09:05:00");
  EXPECT_EQ(LogTime(At(23, 59, 59)), "23:59:59");
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m)
    EXPECT_EQ(LogDate(MakeTm(2001, m, 10, 0, 0, 0)), std::string("10-") + kMonths[m - 1]);
}

}  // namespace
}  // namespace tvx
