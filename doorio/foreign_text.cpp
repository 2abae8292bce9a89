#include "doorio/foreign_text.h"

#include <cstdint>

namespace tvx {

namespace {

constexpr uint8_t kBel = 7, kBs = 8, kLf = 10, kCr = 13, kDel = 127, kCsi = 155;
// U+0080 to U+009F in UTF-8: this lead, then a byte of the C1 range.
constexpr uint8_t kC1Lead = 0xC2, kC1First = 0x80, kC1Last = 0x9F;

// A stand-in rather than a gap: the text keeps its length, so who-list columns stay
// in line, and the caller can see that something was taken out.
constexpr char kStandIn = '?';
// Also the CP437 cent sign: sent as the letter a plain caller gets for it.
constexpr char kCsiStandIn = 'c';

enum class Fate { Kept, StandIn, Dropped };

// What a terminal of any form acts on: ESC; ENQ (the terminal answers into the
// caller's own line); form feed (clears a BBS terminal's screen); SO and SI (switch its
// character set); SUB; and the AVATAR leads ^V and ^Y, whose parameters a UTF-8 line
// passes raw.
bool Steers(uint8_t b) {
  return b == 27 || b == 5 || b == 12 || b == 14 || b == 15 || b == 26 || b == 0x16 || b == 0x19;
}

// Codes no terminal shows or acts on, the board's own markers among them.
bool Inert(uint8_t b) {
  return b <= 4 || b == 6 || (b >= 16 && b <= 21) || b == 23 || b == 24 || (b >= 28 && b <= 31);
}

Fate FateOf(uint8_t b, TerminalForm form) {
  if (Steers(b)) return Fate::StandIn;
  if (form != TerminalForm::Plain) return Fate::Kept;
  if (b == kCr || b == kLf || b == kBs || b == kBel) return Fate::Kept;
  if (Inert(b)) return Fate::Dropped;
  return b < 32 || b == kDel ? Fate::StandIn : Fate::Kept;
}

}  // namespace

std::string DefuseForeignText(const std::string& text, TerminalForm form) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    switch (FateOf(b, form)) {
      case Fate::Kept: out += b == kCsi ? kCsiStandIn : c; break;
      case Fate::StandIn: out += kStandIn; break;
      case Fate::Dropped: break;
    }
  }
  return out;
}

std::string DefuseNoticeText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == kDel)
      c = kStandIn;
    else if (b == kCsi)
      c = kCsiStandIn;
  }
  return out;
}

std::string DefuseLogText(const std::string& text) {
  std::string out = DefuseNoticeText(text);
  for (size_t i = 1; i < out.size(); ++i) {
    const auto lead = static_cast<uint8_t>(out[i - 1]), b = static_cast<uint8_t>(out[i]);
    if (lead == kC1Lead && b >= kC1First && b <= kC1Last) out[i] = kStandIn;
  }
  return out;
}

}  // namespace tvx
