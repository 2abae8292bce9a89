// The one form every program of the package gives for --version.
#pragma once
#include <string>

namespace tvx {

// "tvxlink (TOLVEX) 1.0.0\n": the program's name and the package's version.
std::string ProgramVersionLine(const std::string& program);
// The package's version alone ("1.0.0").
std::string PackageVersion();

}  // namespace tvx
