// Text from another node or the board's files, made harmless for the caller's terminal.
#pragma once
#include <string>

#include "doorio/terminal_forms.h"

namespace tvx {

// The caller's copy of a foreign text, before the form's own packing or folding:
// every byte that could start a control sequence on that terminal is replaced. A
// plain caller also loses the codes that steer nothing but would show as a
// stand-in (the board's ^A after "Press RETURN").
std::string DefuseForeignText(const std::string& text, TerminalForm form);

// A caller's text on its way into the board's notice file, which the board shows to
// a terminal of any kind and reads codes of its own from: no control byte at all
// stays, and the text keeps its length.
std::string DefuseNoticeText(const std::string& text);

// Text from outside on its way into a log (the board's, tvxlink's, TVXERR.LOG), which
// the sysop reads on a terminal of either kind: as for the notice file, and no C1 code
// point in UTF-8 either. The text keeps its length.
std::string DefuseLogText(const std::string& text);

}  // namespace tvx
