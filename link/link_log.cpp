#include "link/link_log.h"

#include <iostream>

#include "doorio/foreign_text.h"
#include "platform/append_file.h"
#include "platform/tick_clock.h"
#include "sysop/date_time_text.h"

namespace tvx {

void LinkLog::Write(char tag, const std::string& text) {
  if (style_ == 2) return;
  const std::tm when = LocalTimeNow();
  // The server's words (a nick, a refusal's reason) must not steer the sysop's terminal.
  const std::string body = DefuseLogText(text);
  std::string line = style_ == 0 ? "> " + LogDate(when) + " " + LogTime(when) + " TVXLINK " + body
                                 : std::string(1, tag) + " " + LogTime(when) + " " + body;
  if (path_.empty()) {
    std::cerr << line << "\n" << std::flush;
    return;
  }
  // As the door writes the board's log: one write a line, never through a link.
  AppendFile log;
  if (log.Open(path_)) log.Append(line + "\r\n");
}

}  // namespace tvx
