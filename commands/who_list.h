// /w: everybody on the board and where each one is.
#pragma once
#include <string>
#include <vector>

namespace tvx {

class NodeTables;

enum class WhoListForm { Box, Plain };  // box: ANSI and AVATAR callers, CP437 frame

// Every line of the table, frame included, as CP437 bytes without line ends.
// HideSysop applies to the box form only.
std::vector<std::string> WhoListLines(const NodeTables& tables, WhoListForm form,
                                      const std::string& sysopName, bool hideSysop);

}  // namespace tvx
