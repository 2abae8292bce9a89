#include "web/web_log.h"

#include <iostream>

#include "doorio/foreign_text.h"
#include "platform/append_file.h"
#include "platform/tick_clock.h"
#include "sysop/date_time_text.h"

namespace tvx {

void WebLog::Write(char tag, const std::string& text) {
  if (style_ == 2) return;
  const std::tm when = LocalTimeNow();
  // A visitor's name or a browser's request must not steer the sysop's terminal.
  const std::string body = DefuseLogText(text);
  const std::string line = style_ == 0
                               ? "> " + LogDate(when) + " " + LogTime(when) + " TVXWEB  " + body
                               : std::string(1, tag) + " " + LogTime(when) + " " + body;
  if (path_.empty()) {
    std::cerr << line << "\n" << std::flush;
    return;
  }
  AppendFile log;
  if (log.Open(path_)) log.Append(line + "\r\n");
}

}  // namespace tvx
