/*
 * Every ending here is a thrown ProgramExit, not an exit call, so a catch-all on the way up must
 * rethrow it or the program runs on.
 */
#include "platform/program_exit.h"

#include <utility>

namespace tvx {

void FatalError(const std::string& message) {
  throw ProgramExit{ExitKind::Fatal, 1, message, 0, std::string()};
}

void RunTimeError(int number, uint32_t address, std::string detail) {
  throw ProgramExit{ExitKind::RunTime, number, std::string(), address, std::move(detail)};
}

void EndProgram(int code) {
  throw ProgramExit{ExitKind::Plain, code, std::string(), 0, std::string()};
}

void StopProgram() {
  throw ProgramExit{ExitKind::Stopped, 0, std::string(), 0, std::string()};
}

}  // namespace tvx
