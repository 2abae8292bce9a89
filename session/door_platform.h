// What the door needs of the machine, so a test can hand it fakes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/signals.h"

namespace tvx {

class FossilDriver;
class Console;
class TickClock;
class FileWatch;

struct DoorPlatform {
  FossilDriver& Line;
  Console& Local;
  TickClock& Clock;
  std::function<bool()> ShareLoaded;
  std::function<bool()> RunShell;
  std::function<SignalFlags()> Signals;
  // Waits up to ms for input on the descriptors (ignoring -1). Bit i of the answer is
  // clear when fds[i] surely has nothing; a platform that cannot tell sets them all.
  std::function<uint32_t(const std::vector<int>& fds, int ms)> WaitInput;
  // The caller's line and the local screen are one terminal (the caller on stdio).
  bool CallerOnConsole = false;
  // The local screen is the door's standard input or output: in a local session that
  // may be a caller's pseudo-terminal, so the sysop's shell stays shut there.
  bool ConsoleOnStandardIo = false;
  // The sysop has opened the shell key wherever the local screen is (TOLVEX_SHELL_KEY).
  bool ShellKeyOn = false;
  // TOLVEX_FOSSIL or DOOR32.SYS named the caller's line, so a start that fails before
  // the line is open can still tell the caller.
  bool CallerLineNamed = false;
  // Word of changes to the own mailboxes and notice file; without one (or when it has
  // nothing watched) the door runs on its polls alone.
  FileWatch* Watch = nullptr;
  // Where a report to TVXERR.LOG goes as well, one line, when no terminal shows the
  // local screen (standard error under a board or systemd); unset: nowhere.
  std::function<void(const std::string&)> ReportAside = nullptr;
};

}  // namespace tvx
