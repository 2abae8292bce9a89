#include "doorio/foreign_text.h"

#include <cstdint>

namespace tvx {

namespace {

constexpr uint8_t kBs = 8, kLf = 10, kFormFeed = 12, kCr = 13, kShiftOut = 14, kShiftIn = 15;
constexpr uint8_t kBel = 7, kAvatarLead = 0x16, kAvatarRepeat = 0x19, kEsc = 27, kDel = 127;
constexpr uint8_t kCsi = 155;

// A stand-in rather than a gap: the text keeps its length, so who-list columns stay
// in line, and the caller can see that something was taken out.
constexpr char kStandIn = '?';

bool Harmful(uint8_t b, TerminalForm form) {
  if (form == TerminalForm::Plain)
    return (b < 32 && b != kCr && b != kLf && b != kBs && b != kBel) || b == kDel;
  // Form feed clears a BBS terminal's screen; SO and SI switch its character set.
  if (b == kEsc || b == kFormFeed || b == kShiftOut || b == kShiftIn) return true;
  return form == TerminalForm::Avatar && (b == kAvatarLead || b == kAvatarRepeat);
}

}  // namespace

std::string DefuseForeignText(const std::string& text, TerminalForm form) {
  std::string out = text;
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (Harmful(b, form)) {
      c = kStandIn;
    } else if (b == kCsi) {
      // Also the CP437 cent sign: sent as the letter a plain caller gets for it.
      c = 'c';
    }
  }
  return out;
}

}  // namespace tvx
