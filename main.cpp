// The door's entry: the real machine handed to one session.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_watch.h"
#include "platform/serial_line.h"
#include "platform/shared_file.h"
#include "platform/shell_runner.h"
#include "platform/signals.h"
#include "platform/tick_clock.h"
#include "platform/utf8_line.h"
#include "platform/wait_input.h"
#include "session/door.h"
#include "session/door32_sys.h"
#include "sysop/program_exit.h"

int main(int argc, char** argv) {
  using namespace tvx;
  InstallSignalHandlers();
  // Ctrl-Break inside a wait that never ends (a file another node holds for good).
  SetBreakHandler([] { EndProgram(255); });
  const char* fossil = std::getenv("TOLVEX_FOSSIL");
  std::string lineSpec = fossil ? fossil : "";
  // A board that starts the door with DOOR32.SYS names the caller's line there.
  Door32Info door32;
  if (fossil == nullptr && ReadDoor32File(door32)) lineSpec = Door32LineSpec(door32);
  std::unique_ptr<SerialLine> line =
      InCharset(MakeSerialLine(lineSpec), std::getenv("TOLVEX_CHARSET"));
  std::unique_ptr<Console> console = MakeConsoleFromEnvironment(lineSpec == "stdio");
  MonotonicTickClock clock(ClockSpeedFromEnvironment());
  DoorPlatform platform{*line, *console, clock, [] { return LocksWork(); },
                        // The shell gets the sysop's terminal, never the caller's line.
                        [&console] {
                          int terminal = console->PollFd();
                          return terminal >= 0 && RunCommandShell(terminal);
                        },
                        [] { return PendingSignals(); },
                        [](const std::vector<int>& fds, int ms) { return WaitForInput(fds, ms); },
                        lineSpec == "stdio"};
  FileWatch watch;
  platform.Watch = &watch;
  Door door(platform, TOLVEX_VERSION_TEXT, std::vector<std::string>(argv + 1, argv + argc));
  // A wait that a stop or a lost caller gives up unwinds to the session's clean ending.
  SetWaitWatcher([&door] { return door.WaitMustEnd(); });
  SetStopHandler([] { StopProgram(); });
  return door.Run();
}
