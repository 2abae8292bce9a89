#include "platform/utf8_codec.h"

#include "platform/cp437.h"

namespace tvx {

namespace {
constexpr uint8_t kCtrlV = 22, kCtrlY = 25;
// On a UTF-8 line every byte above 127 belongs to a character: none is a count.
constexpr uint8_t kMostRepeats = 127;
}  // namespace

void Utf8Decoder::Feed(uint8_t in, std::string& keys) {
  if (left_ > 0) {
    if ((in & 0xC0) == 0x80) {
      code_ = (code_ << 6) | (in & 0x3F);
      if (--left_ > 0) return;
      static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      bool sound =
          code_ >= kLeast[length_] && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
      // Never ASCII (sent the long way it is unsound), so never a control either.
      if (sound) keys += NearestPcText(code_);
      return;
    }
    left_ = 0;  // broken off: this byte starts afresh
  }
  if (in < 0x80) {
    keys += static_cast<char>(in);
    return;
  }
  if (in >= 0xC2 && in <= 0xF4) {
    length_ = in < 0xE0 ? 2 : in < 0xF0 ? 3 : 4;
    left_ = length_ - 1;
    code_ = in & (0x7F >> length_);
  }
  // a stray continuation or a byte that never starts a sequence makes no key
}

std::string PcTextOfName(const std::string& text) {
  bool beyondAscii = false;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = Utf8SequenceAt(text, i, cp);
    if (n == 0 && static_cast<uint8_t>(text[i]) >= 0x80) return text;
    beyondAscii = beyondAscii || n > 1;
    i += n == 0 ? 1 : n;
  }
  if (!beyondAscii) return text;
  Utf8Decoder decoder;
  std::string pc;
  for (char c : text) decoder.Feed(static_cast<uint8_t>(c), pc);
  return pc;
}

void Utf8Encoder::ReadsAvatar(bool on) {
  avatar_ = on;
  // A command cut off by the change ends here: what follows is no parameter of it.
  if (!on) {
    rawLeft_ = 0;
    afterCtrlV_ = repeatGlyph_ = repeatCount_ = false;
  }
}

void Utf8Encoder::Put(uint8_t ch, std::string& out) {
  if (afterCtrlV_) {
    afterCtrlV_ = false;
    rawLeft_ = ch == 1 ? 1 : ch == 8 ? 2 : 0;  // colour; cursor row and column
    out += static_cast<char>(ch);
    return;
  }
  if (repeatCount_) {
    // A longer run goes as several, each of the same character.
    repeatCount_ = false;
    int left = ch;
    for (; left > kMostRepeats; left -= kMostRepeats)
      out += static_cast<char>(kMostRepeats) + std::string(1, static_cast<char>(kCtrlY)) + glyph_;
    out += static_cast<char>(left);
    return;
  }
  if (repeatGlyph_) {
    repeatGlyph_ = false;
    repeatCount_ = true;
    glyph_ = ch < 0x80 ? std::string(1, static_cast<char>(ch)) : Cp437ToUtf8(ch);
    out += glyph_;
    return;
  }
  if (rawLeft_ > 0) {
    --rawLeft_;
    out += static_cast<char>(ch);
    return;
  }
  if (ch == kCtrlV && avatar_) afterCtrlV_ = true;
  if (ch == kCtrlY && avatar_) repeatGlyph_ = true;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
    return;
  }
  out += Cp437ToUtf8(ch);
}

}  // namespace tvx
