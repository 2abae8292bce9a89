#include "doorio/foreign_text.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

constexpr TerminalForm kPlain = TerminalForm::Plain, kAnsi = TerminalForm::Ansi,
                       kAvatar = TerminalForm::Avatar;

// Sets a UTF-8 terminal's window title when the AVATAR parameters pass raw.
const std::string kTitleAttack =
    "\x16\x08\xC2\x9D"
    "0;TITLE\x16\x08\xC2\x9C";

TEST(DefuseForeignText, ControlBytesByTerminalForm) {
  struct Case {
    std::string Text;
    TerminalForm Form;
    std::string Sent;
  };
  // CP437 letters and box glyphs, and the line's own CR, LF, BS and BEL.
  const std::string kept = "\x8E\x82\xB3\xC4\xDA\xFF\x80 \r\n\b\a";
  const std::string csi = std::string(1, '\x9b') + "2J";  // the 8-bit CSI
  // 128 to 159 but the CSI: letters on the PC, and so they stay.
  std::string letters;
  for (int b = 0x80; b <= 0x9F; ++b)
    if (b != 0x9B) letters += static_cast<char>(b);
  const std::string defusedAttack =
      "?\b\xC2\x9D"
      "0;TITLE?\b\xC2\x9C";
  const Case cases[] = {
      {kept, kAnsi, kept},
      {kept, kAvatar, kept},
      {kept, kPlain, kept},
      {letters, kAnsi, letters},
      {letters, kAvatar, letters},
      {letters, kPlain, letters},
      {"a\x1b[2Jb", kAnsi, "a?[2Jb"},
      {"a\x1b[2Jb", kAvatar, "a?[2Jb"},
      {"a\x1b[2Jb", kPlain, "a?[2Jb"},
      {"\x1b]52;c;SGVsbG8=\a", kAnsi, "?]52;c;SGVsbG8=\a"},
      {"\x1b[6n\x1b(0", kAnsi, "?[6n?(0"},
      {csi, kAnsi, "c2J"},
      {csi, kAvatar, "c2J"},
      {csi, kPlain, "c2J"},
      {kTitleAttack, kAnsi, defusedAttack},
      {kTitleAttack, kAvatar, defusedAttack},
      {kTitleAttack, kPlain, defusedAttack},
      // ENQ makes a terminal answer into the caller's line; SUB ends a sequence.
      {"a\x05"
       "b\x1a"
       "c",
       kAnsi, "a?b?c"},
      {"a\x05"
       "b\x1a"
       "c",
       kAvatar, "a?b?c"},
      {"a\x05"
       "b\x1a"
       "c",
       kPlain, "a?b?c"},
      {"\x16\x01\x0c\x19Z\x05", kAnsi, "?\x01??Z?"},
      {"\x16\x01\x0c\x19Z\x05", kAvatar, "?\x01??Z?"},
      {"\x0e\x0f", kAnsi, "??"},
      {"\x0e\x0f", kAvatar, "??"},
      // The board's own ^A after "Press RETURN", and other codes that steer nothing:
      // an ANSI terminal ignores them, a plain caller is not shown them.
      {" Press RETURN\x01", kAnsi, " Press RETURN\x01"},
      {" Press RETURN\x01", kPlain, " Press RETURN"},
      {"\x16\x01\x0c\x19Z\x05", kPlain, "???Z?"},
      {std::string("a\0\x02\x03\x04\x06\x10\x11\x13\x15\x17\x18\x1c\x1f"
                   "b",
                   16),
       kPlain, "ab"},
      // Tabs and DEL move or rub out: a stand-in for a plain caller.
      {std::string("a\0\t\x0b\x7f\x1f", 6), kPlain, "a???"},
      {std::string("a\0\t\x7f\x1f", 5), kAnsi, std::string("a\0\t\x7f\x1f", 5)},
      {"", kAvatar, ""},
  };
  for (const Case& c : cases) {
    const std::string sent = DefuseForeignText(c.Text, c.Form);
    EXPECT_EQ(sent, c.Sent) << static_cast<int>(c.Form) << " " << c.Text;
  }
}

// Byte by byte: none that starts a sequence or answers survives for any form,
// printable text passes untouched, and only a plain caller loses a byte.
TEST(DefuseForeignText, NoByteOfAnyValueGetsThrough) {
  for (TerminalForm form : {kPlain, kAnsi, kAvatar}) {
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " byte " << b);
      const std::string sent = DefuseForeignText(std::string(1, static_cast<char>(b)), form);
      ASSERT_LE(sent.size(), 1u);
      if (sent.empty()) {
        EXPECT_EQ(form, kPlain);
        continue;
      }
      const auto out = static_cast<uint8_t>(sent[0]);
      for (int steer : {27, 155, 5, 12, 14, 15, 26, 0x16, 0x19}) EXPECT_NE(out, steer);
      if (form == kPlain && out < 32) {
        EXPECT_TRUE(out == 7 || out == 8 || out == 10 || out == 13);
      }
      if (b >= 32 && b < 127) {
        EXPECT_EQ(out, b);
      }
      if (b >= 128 && b != 155) {
        EXPECT_EQ(out, b);
      }
    }
  }
}

TEST(DefuseNoticeText, NoControlByteGoesIntoTheBoardsFile) {
  struct Case {
    std::string Text, Written;
  } cases[] = {
      {"hello there", "hello there"},
      {"\x1b[2J\x1b]0;TITLE\a\x9b"
       "6n",
       "?[2J?]0;TITLE?c6n"},
      {kTitleAttack,
       "??\xC2\x9D"
       "0;TITLE??\xC2\x9C"},
      // No line break, rubbing out of the sender's name, or code of the board's own.
      {"a\r\nb\b\b\x01\x7f", "a??b????"},
      {"\x8E\x82\xB3\xFF", "\x8E\x82\xB3\xFF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DefuseNoticeText(c.Text), c.Written) << c.Text;
  for (int b = 0; b < 256; ++b) {
    const std::string out = DefuseNoticeText(std::string(1, static_cast<char>(b)));
    ASSERT_EQ(out.size(), 1u);
    const auto o = static_cast<uint8_t>(out[0]);
    EXPECT_TRUE(o >= 32 && o != 127 && o != 155) << b;
  }
}

// What goes into a log is read on the sysop's own terminal, which may take UTF-8: a
// C1 code point in it (OSC, CSI) steers that terminal as ESC does.
TEST(DefuseLogText, NothingSteersTheSysopsTerminal) {
  struct Case {
    std::string Text, Written;
  } cases[] = {
      {"Connected to IRC as nick", "Connected to IRC as nick"},
      {"\x1b]0;TITLE\a\x1b[2J\x9b"
       "6n",
       "?]0;TITLE??[2Jc6n"},
      {kTitleAttack, "??\xC2?0;TITLE??\xC2?"},
      // NEL and CSI go; a no-break space and an e acute stay.
      {"\xC2\x9B\xC2\x85\xC2\xA0\xC3\xA9",
       "\xC2"
       "c\xC2?\xC2\xA0\xC3\xA9"},
      {"a\r\nb\x7f", "a??b?"},
      {"\x8E\x82\xB3\xFF", "\x8E\x82\xB3\xFF"},  // the PC's letters as they are
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DefuseLogText(c.Text), c.Written) << c.Text;
  for (int lead = 0; lead < 256; ++lead) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(lead), static_cast<char>(b)};
      const std::string out = DefuseLogText(in);
      ASSERT_EQ(out.size(), 2u);
      for (char o : out) EXPECT_TRUE(static_cast<uint8_t>(o) >= 32 && o != 127) << lead << " " << b;
      EXPECT_EQ(out.find('\x9b'), std::string::npos) << lead << " " << b;
      const bool c1 = static_cast<uint8_t>(out[0]) == 0xC2 &&
                      static_cast<uint8_t>(out[1]) >= 0x80 && static_cast<uint8_t>(out[1]) <= 0x9F;
      EXPECT_FALSE(c1) << lead << " " << b;
    }
  }
}

}  // namespace
}  // namespace tvx
