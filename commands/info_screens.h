// /v, /h and /t: the door's version and the caller's settings, the help, the time left.
#pragma once
#include <string>
#include <vector>

namespace tvx {

// The help shown when the sysop provides no chathelp display file.
const std::vector<std::string>& BuiltInHelpLines();

// "Time left [n] mins"
std::string TimeLeftLine(int minutesLeft);

}  // namespace tvx
