/*
 * Builds the error reports as strings and appends a finished one to a log file. The builders touch
 * no file: version, node and time come from the caller. Messages and details go through
 * DefuseLogText before they are put in. Report lines end in CR LF, the line for standard error in
 * a plain newline.
 */
#include "session/error_reports.h"

#include "doorio/foreign_text.h"
#include "platform/append_file.h"
#include "platform/text_utils.h"
#include "sysop/date_time_text.h"

namespace tvx {

const char kBuildStamp[] = "Compiled on Thursday July 18, 1991  at  2:17:05 p.m. ";
const char kErrorLogName[] = "TVXERR.LOG";

namespace {
const std::string kCrLf = "\r\n";
std::string TopLine() {
  // Each edge is 72 bytes: a corner, 70 fill bytes and a corner.
  return "\xDA" + RepeatChar('\xC4', 70) + "\xBF" + kCrLf;
}
std::string BottomLine() {
  return "\xC0" + RepeatChar('\xC4', 70) + "\xD9" + kCrLf;
}
}  // namespace

std::string FatalReport(const std::string& version, const std::string& nodeText,
                        const std::tm& when, const std::string& message) {
  return TopLine() + "    Error in TOLVEX v" + version + " On line [" + nodeText + "]" + kCrLf +
         "  On " + LongDate(when) + " " + ClockTime(when) + kCrLf + kCrLf + "  " +
         DefuseLogText(message) + kCrLf + kCrLf + BottomLine();
}

std::string RuntimeReport(const std::string& version, const std::string& nodeText,
                          const std::tm& when, int code, uint32_t address) {
  // The address is printed as its high and low 16 bits, so 0x12345678 reads 1234:5678.
  return TopLine() + " Run Time Error in TOLVEX v" + version + " On line [" + nodeText + "]" +
         kCrLf + kBuildStamp + kCrLf + " On " + LongDate(when) + " " + ClockTime(when) + kCrLf +
         "Error no [" + NumText(code) + "] at [" + HexText(address >> 16, 4) + ":" +
         HexText(address & 0xFFFF, 4) + "]" + kCrLf +
         " Please send this report to the TOLVEX support contact of your board's" + kCrLf +
         " software supplier, or post it in the TOLVEX support echo." + kCrLf +
         " Your help is appreciated" + kCrLf +
         " Please include what your setup is, and what was happening" + kCrLf +
         " At the time that the error occured" + kCrLf + BottomLine();
}

std::string RuntimeDetailLine(const std::string& detail) {
  return " " + DefuseLogText(detail) + kCrLf;
}

std::string AsideLine(const std::string& reason) {
  return "tolvex: " + DefuseLogText(reason) + " (" + kErrorLogName + ")\n";
}

bool AppendErrorLog(const std::string& path, const std::string& report) {
  AppendFile log;
  // Append is not tried when Open fails, and a failure of either gives false, which the door
  // reports on the local screen.
  return log.Open(path) && log.Append(report);
}

}  // namespace tvx
