#include "platform/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

std::string Decode(const std::string& in) {
  Utf8Decoder decoder;
  std::string keys;
  for (char c : in) {
    uint8_t key = 0;
    if (decoder.Feed(static_cast<uint8_t>(c), key)) keys += static_cast<char>(key);
  }
  return keys;
}

std::string Encode(const std::string& in) {
  Utf8Encoder encoder;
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
      {"two bytes", "\xc3\xa9t\xc3\xa9", "\x82t\x82"},           // é
      {"three bytes", "\xe2\x94\x82\xe2\x96\x91", "\xb3\xb0"},   // │ ░
      {"no PC code", "a\xe2\x82\xacz\xf0\x9f\x98\x80!", "az!"},  // € and an emoji dropped
      {"PC symbol below 32 is no control", "\xe2\x98\xba", ""},  // ☺ would be ^A
      {"overlong", "\xc0\xaf\xe0\x80\xaf\xc1\xbf", ""},
      {"surrogate", "\xed\xa0\x80", ""},
      {"beyond Unicode", "\xf4\x90\x80\x80\xf5\x80", ""},
      {"broken off", "\xc3x\xe2\x94y", "xy"},
      {"stray continuation", "\x80\xbfok", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.In), c.Keys) << c.Name;
}

TEST(Utf8EncoderTest, PcBytesGoOutAsUnicodeButCommandsStayRaw) {
  struct Case {
    const char* Name;
    std::string In, Out;
  } cases[] = {
      {"text and line end", "ab\r\n", "ab\r\n"},
      {"box glyphs", "\xda\xc4\xbf", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"},
      {"ANSI colour", "\x1b[1;33m\xb3", "\x1b[1;33m\xe2\x94\x82"},
      {"controls stay controls", std::string("\x01\x07\x08", 3), std::string("\x01\x07\x08", 3)},
      {"AVATAR colour", "\x16\x01\x9f\xb3", "\x16\x01\x9f\xe2\x94\x82"},
      {"AVATAR cursor", "\x16\x08\x85\x90x", "\x16\x08\x85\x90x"},
      {"AVATAR clear to end", "\x16\x07\xb3", "\x16\x07\xe2\x94\x82"},
      {"AVATAR run: glyph converted, count raw", "\x19\xc4\x84z", "\x19\xe2\x94\x80\x84z"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.In), c.Out) << c.Name;
}

}  // namespace
}  // namespace tvx
