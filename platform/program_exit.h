// How the program ends from deep inside: unwinding to main, so that every
// destructor (the terminal's restore first) runs on the way out.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// Stopped: a wait given up for a stop or a hang-up; the session still ends cleanly.
enum class ExitKind { Fatal, RunTime, Plain, Stopped };

struct ProgramExit {
  ExitKind Kind;
  int Code;
  std::string Message;   // the fatal message
  uint32_t Address = 0;  // run-time errors: segment in the high word, offset in the low
  std::string Detail;    // run-time errors: the path and the system's reason, when known
};

// Ends the program with exit code 1 through the fatal-error report.
[[noreturn]] void FatalError(const std::string& message);
// Ends the program with a run-time error: number is the exit code, address the place.
[[noreturn]] void RunTimeError(int number, uint32_t address, std::string detail = std::string());
// Ends the program with a code and no report.
[[noreturn]] void EndProgram(int code);
// Unwinds out of a wait given up for a stop, to where the session ends.
[[noreturn]] void StopProgram();

// Places that can fail with a run-time error: the library in the segment, the site in the offset.
constexpr uint32_t ErrorAddress(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 16) | offset;
}
enum ErrorSegment : uint16_t {
  kSegPlatform = 0x1000,
  kSegSysop = 0x1100,
  kSegDoorIo = 0x1200,
  kSegExchange = 0x1300,
  kSegCommands = 0x1400,
  kSegSession = 0x1500,
};

}  // namespace tvx
