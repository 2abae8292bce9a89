// The door's command line: node number, optional caller name, optional QUIET, and the
// options a Linux board needs (--drop-dir, --help, --version).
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
  // The options, taken out wherever they stand among the words.
  bool HelpWanted = false, VersionWanted = false;
  std::string DropDirectory;  // as given; "" when not given
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Where the node's drop files are: --drop-dir, else TOLVEX_DROP_DIR (`fromEnvironment`),
// else the current directory (""). A directory given ends in "/".
std::string DropDirectoryOf(const CommandLine& commandLine, const std::string& fromEnvironment);

// TOLVEX_CONSOLE (`wanted`) for this node: each %d replaced by the node number, so one
// setting shared by every node gives each its own screen.
std::string NodeConsoleOf(const CommandLine& commandLine, const std::string& wanted);

// What --help prints.
std::string DoorUsageText(const std::string& program);

}  // namespace tvx
