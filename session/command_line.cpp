/*
 * Turns the door's arguments into a CommandLine and works out paths from it. Options are taken out
 * first, wherever they stand, and the words left are read by position: node, first name, last
 * name, QUIET. A refusal leaves Valid false with its reason in Error, and the node fields keep
 * their defaults. The later helpers read the finished struct and get the environment's values as
 * parameters.
 */
#include "session/command_line.h"

#include <cctype>

#include "platform/shared_file.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {

// Takes the options out of args; false with the reason for the first one that is not
// known (the others are still taken, so --help works beside it).
bool TakeOptions(std::vector<std::string>& args, CommandLine& c) {
  std::string error;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      c.HelpWanted = true;
    } else if (a == "--version") {
      c.VersionWanted = true;
    } else if (a == "--drop-dir" || a.rfind("--drop-dir=", 0) == 0) {
      std::string dir;
      // The bare option is 10 characters, so a longer one carries "=" and its value starts at 11:
      // "--drop-dir=/x" gives "/x", while "--drop-dir=" gives "" and is refused below.
      if (a.size() > 10) {
        dir = a.substr(11);
      } else if (i + 1 < args.size()) {
        // Stepping i takes the next word as the directory even if it starts with "--", and keeps
        // it from being read as the node.
        dir = args[++i];
      }
      if (dir.empty() && error.empty())
        error = "Error on Command line, --drop-dir needs a directory";
      c.DropDirectory = dir;
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (error.empty()) error = "Error on Command line, unknown option " + a;
    } else {
      words.push_back(a);
    }
  }
  // Replaced only after the loop, since a refers into args.
  args = words;
  c.Error = error;
  return error.empty();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& given) {
  CommandLine c;
  std::vector<std::string> args = given;
  if (!TakeOptions(args, c)) return c;
  // --help alone ends here too, with Error set, so HelpWanted must be looked at before Error.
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

std::string DropDirectoryOf(const CommandLine& c, const std::string& fromEnvironment) {
  std::string dir = DosPath(c.DropDirectory.empty() ? fromEnvironment : c.DropDirectory);
  // An empty path stays empty: a slash added to it would turn the current directory into the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string NodeConsoleOf(const CommandLine& commandLine, const std::string& wanted) {
  std::string path = wanted;
  const std::string number = std::to_string(commandLine.NodeNumber);
  for (size_t at = path.find("%d"); at != std::string::npos; at = path.find("%d", at)) {
    path.replace(at, 2, number);
    // The search goes on behind the inserted digits; for node 7, "tty%d" becomes "tty7".
    at += number.size();
  }
  return path;
}

std::string DoorUsageText(const std::string& program) {
  return "usage: " + program + " [--drop-dir DIR] NODE             a caller the board sent\n" +
         "       " + program + " NODE FIRST LAST [QUIET]          a local session by hand\n" +
         "       " + program +
         " --help | --version\n"
         "NODE is the node (line) number, 1 to 99.\n"
         "--drop-dir DIR  where the node's drop files (EXITINFO.BBS and DORINFO1.DEF, or\n"
         "                DOOR32.SYS) are; default TOLVEX_DROP_DIR, else the current directory.\n"
         "The environment names the rest: RA (required), TOLVEX_FOSSIL, TOLVEX_CHARSET,\n"
         "TOLVEX_CONSOLE, TOLVEX_SHELL_KEY, TOLVEX_COMMON; see man tolvex.\n";
}

}  // namespace tvx
