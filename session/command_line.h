// The door's command line: node number, optional caller name, optional QUIET.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct CommandLine {
  bool Valid = false;
  std::string Error;  // why it was refused
  uint16_t NodeNumber = 0;
  std::string NodeText;
  bool CommandLineLogon = false;
  std::string CallerName;
  bool QuietMark = false;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace tvx
