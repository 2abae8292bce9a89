// The lines of the BBS's own log, where the door writes its events among the board's;
// the log itself is an AppendFile.
#pragma once
#include <ctime>
#include <string>

namespace tvx {

// One line in the layout CONFIG.RA chooses, CR LF included; empty for other styles.
std::string LogLine(int logStyle, char tag, const std::string& nodeText, const std::tm& when,
                    const std::string& text);

}  // namespace tvx
