// What a node leaves in its run lock file when it wrote its own USERON.BBS line (a door
// started by hand, a board that keeps none, the IRC link): whoever finds the node dead
// may blank that line, and no line the BBS wrote.
#pragma once
#include <string>

namespace tvx {

// The mark for a line written with this name.
std::string BoardLineMark(const std::string& name);
// The name the line was written with; false when the mark says no line was.
bool MarkedBoardLine(const std::string& mark, std::string& name);

}  // namespace tvx
