/*
 * Wraps a name in a fixed prefix and a newline, and unwraps it again.
 */
#include "exchange/board_line_mark.h"

namespace tvx {

namespace {

const char kPrefix[] = "USERON.BBS line written: ";

}  // namespace

std::string BoardLineMark(const std::string& name) {
  return kPrefix + name + "\n";
}

bool MarkedBoardLine(const std::string& mark, std::string& name) {
  const std::string prefix = kPrefix;
  // Without the final newline the name may be cut short, so it is refused and `name` stays
  // untouched.
  if (mark.compare(0, prefix.size(), prefix) != 0 || mark.empty() || mark.back() != '\n')
    return false;
  name = mark.substr(prefix.size(), mark.size() - prefix.size() - 1);
  return true;
}

}  // namespace tvx
