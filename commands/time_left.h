// /t: the caller's time left on the board.
#pragma once
#include <string>

namespace tvx {

// "Time left [n] mins"
std::string TimeLeftLine(int minutesLeft);

}  // namespace tvx
