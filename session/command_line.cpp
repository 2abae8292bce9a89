#include "session/command_line.h"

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
  int32_t node = 0;
  if (!IntegerOfText(args[0], node) || node < 1 || node > 99) {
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
