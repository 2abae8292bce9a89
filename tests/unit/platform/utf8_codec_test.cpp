#include "platform/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

std::string Decode(const std::string& in) {
  Utf8Decoder decoder;
  std::string keys;
  for (char c : in) decoder.Feed(static_cast<uint8_t>(c), keys);
  return keys;
}

// The mode is set before the first byte because it decides whether ^V and ^Y open a command. Put
// appends to out, so one input byte may add several.
std::string Encode(const std::string& in, bool avatar) {
  Utf8Encoder encoder;
  encoder.ReadsAvatar(avatar);
  std::string out;
  for (char c : in) encoder.Put(static_cast<uint8_t>(c), out);
  return out;
}

TEST(Utf8DecoderTest, TypedCharactersBecomePcBytes) {
  struct Case {
    const char* Name;
    std::string In, Keys;
  } cases[] = {
      {"ascii and controls", "hi\r\x1b\x7f", "hi\r\x1b\x7f"},
      {"two bytes", "\xc3\xa9t\xc3\xa9", "\x82t\x82"},            // é
      {"three bytes", "\xe2\x94\x82\xe2\x96\x91", "\xb3\xb0"},    // │ ░
      {"no PC code", "a\xf0\x9f\x98\x80!\xe2\x82\xac", "a!EUR"},  // an emoji dropped
      {"nearest letters",
       "sm\xc3\xb8rrebr\xc3\xb8"
       "d \xc5\x81ukasz",
       "smorrebrod Lukasz"},
      {"ligature, quotes, dash", "\xc5\x93uf \xe2\x80\x9chi\xe2\x80\x9d \xe2\x80\x94",
       "oeuf \"hi\" -"},
      {"the PC's own letters first",
       "stra\xc3\x9f"
       "e \xc3\x86 \xc7\x96",
       "stra\xe1"
       "e \x92 \x81"},
      {"PC symbol below 32 is no control", "\xe2\x98\xba", ""},  // ☺ would be ^A
      {"overlong", "\xc0\xaf\xe0\x80\xaf\xc1\xbf", ""},
      {"surrogate", "\xed\xa0\x80", ""},
      {"beyond Unicode", "\xf4\x90\x80\x80\xf5\x80", ""},
      {"broken off", "\xc3x\xe2\x94y", "xy"},
      {"stray continuation", "\x80\xbfok", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.In), c.Keys) << c.Name;
}

TEST(Utf8EncoderTest, PcBytesGoOutAsUnicodeButAvatarParametersStayRaw) {
  const bool kAvatar = true, kOther = false;
  struct Case {
    const char* Name;
    std::string In;
    bool Avatar;
    std::string Out;
  } cases[] = {
      {"text and line end", "ab\r\n", kOther, "ab\r\n"},
      {"box glyphs", "\xda\xc4\xbf", kOther, "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"},
      {"ANSI colour", "\x1b[1;33m\xb3", kOther, "\x1b[1;33m\xe2\x94\x82"},
      {"controls stay controls", std::string("\x01\x07\x08", 3), kOther,
       std::string("\x01\x07\x08", 3)},
      {"AVATAR colour", "\x16\x01\x9f\xb3", kAvatar, "\x16\x01\x9f\xe2\x94\x82"},
      {"AVATAR cursor", "\x16\x08\x85\x90x", kAvatar, "\x16\x08\x85\x90x"},
      {"AVATAR clear to end", "\x16\x07\xb3", kAvatar, "\x16\x07\xe2\x94\x82"},
      {"AVATAR run: glyph converted, count raw", "\x19\xc4\x54z", kAvatar, "\x19\xe2\x94\x80\x54z"},
      // A count above 127 would be a byte no UTF-8 character holds (155 is CSI in C1):
      // the run goes as several.
      {"AVATAR run of 155", "\x19=\x9bz", kAvatar, "\x19=\x7f\x19=\x1cz"},
      {"AVATAR run of 255", "\x19\xc4\xff", kAvatar,
       "\x19\xe2\x94\x80\x7f\x19\xe2\x94\x80\x7f\x19\xe2\x94\x80\x01"},
      {"AVATAR run of 127", "\x19=\x7f", kAvatar, "\x19=\x7f"},
      {"AVATAR run of 128", "\x19=\x80", kAvatar, "\x19=\x7f\x19=\x01"},
      // For any other terminal ^V and ^Y are no commands: what follows them is text,
      // so two bytes after them can never make a C1 code point (here OSC and ST).
      {"no AVATAR: ^V parameters are characters",
       "\x16\x08\xc2\x9d"
       "0;T\x16\x08\xc2\x9c",
       kOther,
       "\x16\x08\xe2\x94\xac\xc2\xa5"
       "0;T\x16\x08\xe2\x94\xac\xc2\xa3"},
      {"no AVATAR: ^V colour", "\x16\x01\x9b", kOther, "\x16\x01\xc2\xa2"},
      {"no AVATAR: ^Y count", "\x19z\x9b", kOther, "\x19z\xc2\xa2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.In, c.Avatar), c.Out) << c.Name;
}

// A terminal that stops reading AVATAR in the middle of a command gets the rest as text.
TEST(Utf8EncoderTest, ChangeOfTerminalEndsACommandUnderWay) {
  Utf8Encoder encoder;
  encoder.ReadsAvatar(true);
  std::string out;
  // Both parameters of this command are still due when the mode changes. Had they stayed raw, 0xC2
  // 0x9D would reach the terminal as the code point U+009D; as text they become two visible
  // characters.
  for (char c : std::string("\x16\x08")) encoder.Put(static_cast<uint8_t>(c), out);
  encoder.ReadsAvatar(false);
  for (char c : std::string("\xc2\x9d")) encoder.Put(static_cast<uint8_t>(c), out);
  EXPECT_EQ(out, "\x16\x08\xe2\x94\xac\xc2\xa5");
}

}  // namespace
}  // namespace tvx
