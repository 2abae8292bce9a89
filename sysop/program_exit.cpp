/*
 * Ends the program by throwing a ProgramExit that carries kind, number, message and address, so
 * none of these functions returns.
 */
#include "sysop/program_exit.h"

namespace tvx {

void FatalError(const std::string& message) {
  throw ProgramExit{ExitKind::Fatal, 1, message, 0};
}

void RunTimeError(int number, uint32_t address) {
  throw ProgramExit{ExitKind::RunTime, number, std::string(), address};
}

void EndProgram(int code) {
  throw ProgramExit{ExitKind::Plain, code, std::string(), 0};
}

}  // namespace tvx
