// Date and time texts of the error reports and the log lines.
#include "sysop/date_time_text.h"

#include "platform/text_utils.h"

namespace tvx {
namespace {

const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char* const kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Weekday (0 = Sunday) of a Gregorian date, so that a hand-built tm without
// tm_wday still gets its right name; for a tm from localtime it equals tm_wday.
int WeekdayOf(int year, int month /*1-12*/, int day) {
  static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the year before, which puts the leap day last. For
  // July 18, 1991 the sum is 1991 + 497 - 19 + 4 + 5 + 18 = 2496, and 2496 % 7 = 4, a Thursday.
  if (month < 3) year -= 1;
  int w = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  // The remainder takes the sign of the sum in C++, so a negative one is moved up into 0 to 6
  // before it indexes the day names.
  return w < 0 ? w + 7 : w;
}

std::string Two(int n) {
  if (n >= 0 && n <= 9) return "0" + NumText(n);
  return NumText(n);
}

}  // namespace

std::string LongDate(const std::tm& t) {
  const int year = t.tm_year + 1900;
  const int month = t.tm_mon + 1;
  std::string weekday, monthName;
  // A month out of range would read past the tables. The month name then stays empty, and the
  // weekday comes from tm_wday if that is valid, else it is empty too.
  if (month >= 1 && month <= 12) {
    weekday = kDayNames[WeekdayOf(year, month, t.tm_mday)];
    monthName = kMonthNames[month - 1];
  } else if (t.tm_wday >= 0 && t.tm_wday <= 6) {
    weekday = kDayNames[t.tm_wday];
  }
  return weekday + " " + monthName + " " + NumText(t.tm_mday) + ", " + NumText(year);
}

std::string ClockTime(const std::tm& t) {
  const int h = t.tm_hour;
  const std::string rest = ":" + Two(t.tm_min) + ":" + Two(t.tm_sec);
  if (h <= 11) return NumText(h) + rest + " a.m.";
  if (h == 12) return "12" + rest + " p.m.";
  const int h12 = h - 12;
  // Only hours after noon are padded: 14 gives \" 2\" and 22 gives \"10\", while morning hours are
  // written as they are.
  return (h12 <= 9 ? " " : "") + NumText(h12) + rest + " p.m.";
}

std::string LogDate(const std::tm& t) {
  // A month out of range leaves the name empty, so day 18 gives \"18-\".
  const char* mon = (t.tm_mon >= 0 && t.tm_mon <= 11) ? kMonthShort[t.tm_mon] : "";
  return Two(t.tm_mday) + "-" + mon;
}

std::string LogTime(const std::tm& t) {
  return Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec);
}

}  // namespace tvx
