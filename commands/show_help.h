// /h: the help, the sysop's chathelp display file or the door's own lines.
#pragma once
#include <string>
#include <vector>

namespace tvx {

// The help shown when the sysop provides no chathelp display file.
const std::vector<std::string>& BuiltInHelpLines();

}  // namespace tvx
