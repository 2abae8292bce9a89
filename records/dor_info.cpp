/*
 * Writes the drop file's lines in order and, for reading, takes the port in two steps:
 * DorInfoPortLine picks the line, FossilPortFromDorInfo turns it into a port counted from 0.
 */
#include "records/dor_info.h"

#include <cctype>

namespace tvx {

std::string DorInfo::Encode() const {
  const std::string lines[] = {BbsName,
                               SysopFirstName,
                               SysopLastName,
                               "COM" + std::to_string(ComNumber),
                               BaudLine,
                               std::to_string(Networked),
                               FirstName,
                               LastName,
                               Location,
                               std::to_string(Graphics),
                               std::to_string(Security),
                               std::to_string(MinutesLeft)};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string DorInfoPortLine(const std::string& text) {
  std::string line;
  size_t pos = 0;
  for (int i = 0; i < 4 && pos <= text.size(); ++i) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string next = text.substr(pos, end - pos);
    if (!next.empty() && next.back() == '\r') next.pop_back();
    // After a closing line feed pos equals the size; the test keeps that empty rest from replacing
    // the last real line, so "A\nB\n" gives "B".
    if (pos < text.size()) line = next;
    pos = end + 1;
  }
  return line;
}

uint8_t FossilPortFromDorInfo(const std::string& line) {
  if (line.size() < 4) return 0;
  // Skips three characters without checking that they are "COM".
  size_t i = 3;
  while (i < line.size() && line[i] == ' ') ++i;
  int n = 0;
  bool any = false;
  // The bound on n ends the loop before more digits could overflow it.
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 1000; ++i) {
    n = n * 10 + (line[i] - '0');
    any = true;
  }
  if (!any) return 0;
  // Ports count from 0: "COM2" gives 1, while "COM0" wraps to 255.
  return static_cast<uint8_t>(n - 1);
}

}  // namespace tvx
