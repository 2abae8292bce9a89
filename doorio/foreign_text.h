// Text from another node or the board's files, made harmless for the caller's terminal.
#pragma once
#include <string>

#include "doorio/terminal_forms.h"

namespace tvx {

// The caller's copy of a foreign text, before the form's own packing or folding:
// every byte that could start a control sequence on that terminal is replaced.
std::string DefuseForeignText(const std::string& text, TerminalForm form);

}  // namespace tvx
