// The door's settings from its environment, read once at start-up and handed on.
#pragma once
#include <optional>
#include <string>

namespace tvx {

struct DoorEnvironment {
  std::string Ra;                     // RA: the board's directory
  std::optional<std::string> Fossil;  // TOLVEX_FOSSIL: the caller's line, when named
  std::string Charset;                // TOLVEX_CHARSET: the caller's character set
  std::string Console;                // TOLVEX_CONSOLE: the local screen
  bool ShellKeyOn = false;            // TOLVEX_SHELL_KEY is on, yes or 1
  std::string Common;                 // TOLVEX_COMMON: the common-memory object
  std::string CommonSize;             // TOLVEX_COMMON_SIZE
  std::string DropDirectory;          // TOLVEX_DROP_DIR
  std::string ClockSpeed;             // TOLVEX_CLOCK_SPEED
  std::string TopicLevel;             // TOLVEX_TOPIC_LEVEL
  std::string History;                // TOLVEX_HISTORY: lines shown on entering a channel
};

// A variable that is not set reads as "".
DoorEnvironment ReadDoorEnvironment();

// Standard input and output are both a terminal (a pipe or a socket there is a board's
// line, never a sysop's screen).
bool StandardIoOnTerminal();

}  // namespace tvx
