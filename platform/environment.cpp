/*
 * Gathers the door's settings from getenv into one struct of copied strings, and separately tests
 * descriptors 0 and 1 for a terminal.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace tvx {

namespace {
std::string Text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}
}  // namespace

DoorEnvironment ReadDoorEnvironment() {
  DoorEnvironment e;
  e.Ra = Text("RA");
  // Unset leaves Fossil without a value, while set but empty gives an empty string; Text would
  // merge the two.
  if (const char* fossil = std::getenv("TOLVEX_FOSSIL")) e.Fossil = fossil;
  e.Charset = Text("TOLVEX_CHARSET");
  e.Console = Text("TOLVEX_CONSOLE");
  const std::string shellKey = Text("TOLVEX_SHELL_KEY");
  // The match is exact: "ON" or "true" leaves it off.
  e.ShellKeyOn = shellKey == "on" || shellKey == "yes" || shellKey == "1";
  e.Common = Text("TOLVEX_COMMON");
  e.CommonSize = Text("TOLVEX_COMMON_SIZE");
  e.DropDirectory = Text("TOLVEX_DROP_DIR");
  e.ClockSpeed = Text("TOLVEX_CLOCK_SPEED");
  e.TopicLevel = Text("TOLVEX_TOPIC_LEVEL");
  e.History = Text("TOLVEX_HISTORY");
  return e;
}

bool StandardIoOnTerminal() {
  return isatty(0) == 1 && isatty(1) == 1;
}

}  // namespace tvx
