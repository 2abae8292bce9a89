#pragma once

namespace tvx {

// Runs COMSPEC, else SHELL, else /bin/sh, and waits for it. False when it could not start.
bool RunCommandShell();
// The same with the shell's standard input, output and error on terminalFd (the local
// screen's terminal), so that it never lands on the caller's line; -1 keeps the door's own.
bool RunCommandShell(int terminalFd);

}  // namespace tvx
