/*
 * Skips three characters and any spaces, then turns the digits that follow into a port number
 * counted from zero.
 */
#include "session/dor_info.h"

#include <cctype>

namespace tvx {

uint8_t FossilPortFromDorInfo(const std::string& line) {
  if (line.size() < 4) return 0;
  size_t i = 3;
  while (i < line.size() && line[i] == ' ') ++i;
  int n = 0;
  bool any = false;
  // The bound keeps n below 10000, so a long run of digits cannot overflow it.
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 1000; ++i) {
    n = n * 10 + (line[i] - '0');
    any = true;
  }
  if (!any) return 0;
  return static_cast<uint8_t>(n - 1);
}

}  // namespace tvx
