// How the caller came, read once at start-up: what the door's output and its limits go by.
#pragma once

namespace tvx {

struct DoorModes {
  // No caller's line: a logon by hand, a local drop file, DOOR32.SYS's comm type 0.
  bool LocalMode = false;
  bool AnsiMode = false, AvatarMode = false;
  int FossilPort = 0;
  // The caller was named on the command line: no drop file, no inactivity limit.
  bool CommandLineLogon = false;
  // The drop files give the time limit and its warnings.
  bool DropFilesRead = false;
};

}  // namespace tvx
