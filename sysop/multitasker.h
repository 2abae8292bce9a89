// Which multitasker runs the door, and giving it the time slice back.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

enum MultitaskerCode : uint8_t {
  kNoMultitasker = 0,
  kTame = 1,
  kTopView = 2,
  kDesqView = 3,
  kMultiDos = 4,
  kDoubleDos = 6,
  kWindows2 = 7,
  kWindows3 = 8,
  kOs2 = 9,
};

// The answers of the nine tests, as the platform gives them.
struct MultitaskerProbe {
  bool Os2 = false, Windows3 = false, Windows2 = false, DoubleDos = false, MultiDos = false,
       DesqView = false, TopView = false, Tame = false;
};

// On Linux only the DESQview test fires, when the common-memory object is named
// (TOLVEX_COMMON).
MultitaskerProbe ProbeMultitasker(const std::string& commonName);
uint8_t DetectMultitasker(const MultitaskerProbe& probe);
std::string MultitaskerTag(uint8_t code);

}  // namespace tvx
