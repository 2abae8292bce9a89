#include "link/link_log.h"

#include <iostream>

#include "platform/append_file.h"
#include "platform/tick_clock.h"
#include "sysop/date_time_text.h"

namespace tvx {

void LinkLog::Write(char tag, const std::string& text) {
  if (style_ == 2) return;
  const std::tm when = LocalTimeNow();
  std::string line = style_ == 0 ? "> " + LogDate(when) + " " + LogTime(when) + " TVXLINK " + text
                                 : std::string(1, tag) + " " + LogTime(when) + " " + text;
  if (path_.empty()) {
    std::cerr << line << "\n" << std::flush;
    return;
  }
  // As the door writes the board's log: one write a line, never through a link.
  AppendFile log;
  if (log.Open(path_)) log.Append(line + "\r\n");
}

}  // namespace tvx
