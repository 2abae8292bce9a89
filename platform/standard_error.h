// Standard error as a second place for the door's reports, where no terminal shows
// them (a board's journal, a pipe, a file).
#pragma once
#include <string>

namespace tvx {

// Standard error is open, no terminal, and not the caller's line as `lineSpec` (the
// TOLVEX_FOSSIL form: "stdio", "fd:N" or a path) names it.
bool StandardErrorAside(const std::string& lineSpec);
// One write of the whole text.
void WriteStandardError(const std::string& text);

}  // namespace tvx
