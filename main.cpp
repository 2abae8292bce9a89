// The door's entry: the real machine handed to one session.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/caller_charset_line.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_watch.h"
#include "platform/fossil_driver.h"
#include "platform/program_exit.h"
#include "platform/shared_file.h"
#include "platform/shell_runner.h"
#include "platform/signals.h"
#include "platform/standard_error.h"
#include "platform/tick_clock.h"
#include "platform/wait_input.h"
#include "records/door32_sys.h"
#include "session/command_line.h"
#include "session/door.h"

namespace {

using namespace tvx;

// One session; the local screen is given back when this returns.
int RunSession(const std::vector<std::string>& args, const CommandLine& commandLine,
               const DoorEnvironment& environment, bool& callerUntold) {
  InstallSignalHandlers();
  // Ctrl-Break inside a wait that never ends (a file another node holds for good).
  SetBreakHandler([] { EndProgram(255); });
  std::string lineSpec = environment.Fossil.value_or("");
  // A board that starts the door with DOOR32.SYS names the caller's line there; a
  // logon by hand is local wherever it is started, whatever drop file lies about. A
  // "local" file with a pipe or socket on standard input and output is a board that runs
  // its doors there: nobody can be at such a line but the caller.
  Door32Info door32;
  if (!environment.Fossil && !commandLine.CommandLineLogon &&
      ReadDoor32File(DropDirectoryOf(commandLine, environment.DropDirectory), door32))
    lineSpec = Door32LineSpec(door32, !StandardIoOnTerminal());
  std::unique_ptr<FossilDriver> line =
      InCharset(MakeFossilDriver(lineSpec), environment.Charset.c_str());
  std::unique_ptr<Console> console =
      MakeConsole(NodeConsoleOf(commandLine, environment.Console), lineSpec == "stdio");
  MonotonicTickClock clock(ClockSpeedFromText(environment.ClockSpeed));
  DoorPlatform platform{*line, *console, clock, [] { return ShareLoaded(); },
                        // The shell gets the sysop's terminal, never the caller's line.
                        [&console] {
                          int terminal = console->PollFd();
                          return terminal >= 0 && RunCommandShell(terminal);
                        },
                        [] { return PendingSignals(); },
                        [](const std::vector<int>& fds, int ms) { return WaitForInput(fds, ms); },
                        lineSpec == "stdio"};
  platform.ConsoleOnStandardIo = ConsoleOnStandardIo(*console);
  platform.ShellKeyOn = environment.ShellKeyOn;
  platform.CallerLineNamed = !lineSpec.empty();
  FileWatch watch;
  platform.Watch = &watch;
  if (StandardErrorAside(lineSpec)) platform.ReportAside = WriteStandardError;
  Door door(platform, TOLVEX_VERSION_TEXT, args, environment);
  // A wait that a stop or a lost caller gives up unwinds to the session's clean ending.
  SetWaitWatcher([&door] { return door.WaitMustEnd(); });
  SetStopHandler([] { StopProgram(); });
  const int code = door.Run();
  callerUntold = door.CallerUntold();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine commandLine = ParseCommandLine(args);
  // Asked by a person at a shell: answered before anything is opened or logged.
  if (commandLine.HelpWanted) {
    std::string program = argc > 0 ? argv[0] : "tolvex";
    program = program.substr(program.find_last_of('/') + 1);
    std::fputs(DoorUsageText(program).c_str(), stdout);
    return 0;
  }
  if (commandLine.VersionWanted) {
    std::printf("TOLVEX %s\n", TOLVEX_VERSION_TEXT);
    return 0;
  }
  bool callerUntold = false;
  const int code = RunSession(args, commandLine, ReadDoorEnvironment(), callerUntold);
  // Nothing named the caller's line: where a board runs doors on a pseudo-terminal the
  // caller is on standard output.
  if (callerUntold) {
    std::printf("\r\n%s\r\n", tvx::kCannotStartText);
    std::fflush(stdout);
  }
  return code;
}
