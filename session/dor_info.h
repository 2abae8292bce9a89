// DORINFO1.DEF: only its fourth line, the caller's COM port, is used.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// "COM2" gives 1; no number gives port 0 (COM1).
uint8_t FossilPortFromDorInfo(const std::string& fourthLine);

}  // namespace tvx
