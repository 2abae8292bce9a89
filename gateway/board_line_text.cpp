#include "gateway/board_line_text.h"

namespace tvx {

std::vector<std::string> WrapText(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ' && !lines.empty())
      ++at;  // no blank to start a follow-on
    if (at >= text.size()) break;
    if (text.size() - at <= width) {
      std::string last = text.substr(at);
      while (!last.empty() && last.back() == ' ') last.pop_back();
      if (!last.empty()) lines.push_back(last);
      break;
    }
    size_t cut = text.rfind(' ', at + width);
    // A blank in the last quarter only: a long word rather than a short line.
    if (cut == std::string::npos || cut <= at || cut < at + width * 3 / 4) cut = at + width;
    std::string line = text.substr(at, cut - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    at = cut;
  }
  return lines;
}

}  // namespace tvx
