/*
 * Both functions take the version from TOLVEX_PACKAGE_VERSION, so their answers cannot differ.
 */
#include "platform/program_version.h"

namespace tvx {

std::string ProgramVersionLine(const std::string& program) {
  return program + " (TOLVEX) " + TOLVEX_PACKAGE_VERSION + "\n";
}

std::string PackageVersion() {
  return TOLVEX_PACKAGE_VERSION;
}

}  // namespace tvx
