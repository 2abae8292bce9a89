// What the door needs of the machine, so a test can hand it fakes.
#pragma once
#include <functional>
#include <vector>

#include "platform/signals.h"

namespace tvx {

class SerialLine;
class Console;
class TickClock;
class FileWatch;

struct DoorPlatform {
  SerialLine& Line;
  Console& Local;
  TickClock& Clock;
  std::function<bool()> ShareLoaded;
  std::function<bool()> RunShell;
  std::function<SignalFlags()> Signals;
  // Waits up to ms for input on the descriptors (ignoring -1).
  std::function<void(const std::vector<int>& fds, int ms)> WaitInput;
  // The caller's line and the local screen are one terminal (the caller on stdio).
  bool CallerOnConsole = false;
  // Word of changes to the own mailboxes and notice file; without one (or when it has
  // nothing watched) the door runs on its polls alone.
  FileWatch* Watch = nullptr;
};

}  // namespace tvx
