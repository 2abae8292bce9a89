#include "doorio/foreign_text.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

constexpr TerminalForm kPlain = TerminalForm::Plain, kAnsi = TerminalForm::Ansi,
                       kAvatar = TerminalForm::Avatar;

TEST(DefuseForeignText, ControlBytesByTerminalForm) {
  struct Case {
    std::string Text;
    TerminalForm Form;
    std::string Sent;
  };
  // CP437 letters and box glyphs, and the line's own CR, LF, BS and BEL.
  const std::string kept = "\x8E\x82\xB3\xC4\xDA\xFF\x80 \r\n\b\a";
  const std::string csi = std::string(1, '\x9b') + "2J";  // the 8-bit CSI
  const Case cases[] = {
      {kept, kAnsi, kept},
      {kept, kAvatar, kept},
      {kept, kPlain, kept},
      {"a\x1b[2Jb", kAnsi, "a?[2Jb"},
      {"a\x1b[2Jb", kAvatar, "a?[2Jb"},
      {"a\x1b[2Jb", kPlain, "a?[2Jb"},
      {"\x1b]52;c;SGVsbG8=\a", kAnsi, "?]52;c;SGVsbG8=\a"},
      {"\x1b[6n\x1b(0", kAnsi, "?[6n?(0"},
      {csi, kAnsi, "c2J"},
      {csi, kAvatar, "c2J"},
      {csi, kPlain, "c2J"},
      {"\x16\x01\x0c\x19Z\x05", kAnsi, "\x16\x01?\x19Z\x05"},
      {"\x16\x01\x0c\x19Z\x05", kAvatar, "?\x01??Z\x05"},
      {"\x16\x01\x0c\x19Z\x05", kPlain, "????Z?"},
      {"\x0e\x0f", kAnsi, "??"},
      {"\x0e\x0f", kAvatar, "??"},
      {std::string("a\0\t\x7f\x1f", 5), kPlain, "a????"},
      {std::string("a\0\t\x7f\x1f", 5), kAnsi, std::string("a\0\t\x7f\x1f", 5)},
      {"", kAvatar, ""},
  };
  for (const Case& c : cases) {
    const std::string sent = DefuseForeignText(c.Text, c.Form);
    EXPECT_EQ(sent, c.Sent) << static_cast<int>(c.Form) << " " << c.Text;
    EXPECT_EQ(sent.size(), c.Text.size());
  }
}

// Whatever the bytes, none that starts a sequence survives for its form.
TEST(DefuseForeignText, NoByteOfAnyValueGetsThrough) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (TerminalForm form : {kPlain, kAnsi, kAvatar}) {
    const std::string sent = DefuseForeignText(all, form);
    for (int b = 0; b < 256; ++b) {
      const auto out = static_cast<uint8_t>(sent[static_cast<size_t>(b)]);
      EXPECT_NE(out, 27) << b;
      EXPECT_NE(out, 155) << b;
      if (form == kAvatar) {
        EXPECT_NE(out, 0x16) << b;
        EXPECT_NE(out, 0x19) << b;
      }
      if (form == kPlain && out < 32) {
        EXPECT_TRUE(out == 7 || out == 8 || out == 10 || out == 13) << b;
      }
      // Everything printable passes untouched.
      if (b >= 32 && b < 127) {
        EXPECT_EQ(out, b);
      }
    }
  }
}

}  // namespace
}  // namespace tvx
