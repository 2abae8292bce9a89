#include "session/board_log.h"

#include "doorio/foreign_text.h"
#include "platform/text_utils.h"
#include "sysop/date_time_text.h"

namespace tvx {

std::string LogLine(int logStyle, char tag, const std::string& nodeText, const std::tm& when,
                    const std::string& text) {
  // A caller's name, another node's words: nothing in them may steer the sysop's terminal.
  std::string body = DefuseLogText(CutText(text, kMaxText));
  if (logStyle == 0)
    return "> " + LogDate(when) + " " + LogTime(when) + " TVX" + nodeText + " " + body + "\r\n";
  if (logStyle == 1) return std::string(1, tag) + " " + LogTime(when) + " " + body + "\r\n";
  return std::string();
}

}  // namespace tvx
