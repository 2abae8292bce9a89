// Multitasker detection: nine tests in a fixed order, the first that fires wins.
#include "sysop/multitasker.h"

namespace tvx {

MultitaskerProbe ProbeMultitasker(const std::string& commonName) {
  MultitaskerProbe probe;
  probe.DesqView = !commonName.empty();
  return probe;
}

// Several flags may be set at once, so the order of the tests decides: with both Windows3 and
// DesqView set the result is kWindows3.
uint8_t DetectMultitasker(const MultitaskerProbe& probe) {
  if (probe.Os2) return kOs2;
  if (probe.Windows3) return kWindows3;
  if (probe.Windows2) return kWindows2;
  if (probe.DoubleDos) return kDoubleDos;
  if (probe.MultiDos) return kMultiDos;
  if (probe.DesqView) return kDesqView;
  if (probe.TopView) return kTopView;
  if (probe.Tame) return kTame;
  return kNoMultitasker;
}

// A code without a case, such as 5 or kNoMultitasker, gives an empty text, and status page 0 then
// leaves the tag out.
std::string MultitaskerTag(uint8_t code) {
  switch (code) {
    case kOs2: return "[OS/2]";
    case kWindows3: return "[WIN3]";
    case kWindows2: return "[WIN2]";
    case kDoubleDos: return "[DD]";
    case kMultiDos: return "[MD2]";
    case kDesqView: return "[DV]";
    case kTopView: return "[TVIEW]";
    case kTame: return "[TAME]";
    default: return std::string();
  }
}

}  // namespace tvx
