// A board line's text, as a NodeMessage holds it: its bounds, and long text from
// elsewhere broken into lines that keep to them.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tvx {

constexpr size_t kBoardTextMax = 80;
constexpr size_t kBoardNameMax = 35;

// Lines of at most `width`, broken at blanks where one is near enough, else hard.
std::vector<std::string> WrapText(const std::string& text, size_t width = kBoardTextMax);

}  // namespace tvx
