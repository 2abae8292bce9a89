#include "session/command_line.h"

#include <cctype>

#include "sysop/text_utils.h"

namespace tvx {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  if (args.empty()) {
    c.Error = "Error on Command line, you forgot the line no";
    return c;
  }
  // Node 100 would share NODE10's files, and the tables hold 99 nodes: anything
  // but 1 to 99 is refused rather than guessed at.
  const std::string& p = args[0];
  bool digits = !p.empty() && p.size() <= 2;
  for (char ch : p) digits = digits && std::isdigit(static_cast<unsigned char>(ch));
  int node = digits ? std::stoi(p) : 0;
  if (node < 1 || node > 99) {
    c.Error = "Error on Command line, line no must be a number from 1 to 99";
    return c;
  }
  c.NodeNumber = static_cast<uint16_t>(node);
  c.NodeText = TwoDigits(node);
  if (args.size() >= 2) {
    c.CommandLineLogon = true;
    c.CallerName = CutText(args[1] + " " + (args.size() >= 3 ? args[2] : std::string()), 40);
    c.QuietMark = args.size() >= 4 && UpperCase(args[3]) == "QUIET";
  }
  c.Valid = true;
  return c;
}

}  // namespace tvx
