#include "platform/typed_text_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

std::string Decode(const std::string& in, bool release = true) {
  TypedTextDecoder decoder;
  std::string keys;
  for (char c : in) decoder.Feed(static_cast<uint8_t>(c), keys);
  if (release) decoder.Release(keys);
  return keys;
}

// One entry for every caller: a UTF-8 caller's characters and a PC caller's bytes both
// arrive as the PC bytes of what they typed.
TEST(TypedTextDecoderTest, SoundUtf8IsOneCharacterAndEveryOtherByteAPcByte) {
  struct Case {
    const char* Name;
    std::string In, Keys;
  } cases[] = {
      {"ascii", "hi there\r", "hi there\r"},
      {"utf-8 letters", "sm\xc3\xb6rg\xc3\xa5sbord caf\xc3\xa9", "sm\x94rg\x86sbord caf\x82"},
      {"pc letters", "sm\x94rg\x86sbord caf\x82", "sm\x94rg\x86sbord caf\x82"},
      {"utf-8 box", "\xe2\x94\x82\xe2\x96\x91", "\xb3\xb0"},
      {"utf-8 with no PC code", "a\xc9\x99z", "az"},  // schwa: nothing comes near
      // A PC caller's ß (225) then a plain letter: no sequence, so both as they came.
      {"pc lead then ascii",
       "Stra\xe1"
       "e",
       "Stra\xe1"
       "e"},
      {"pc lead before Enter", "gro\xe1\r", "gro\xe1\r"},
      {"pc lead at the end, let go", "\xe1", "\xe1"},
      {"pc boxes", "\xc9\xcd\xcd\xc8", "\xc9\xcd\xcd\xc8"},
      // The price: a box or Greek byte right before one from 128 to 191 is sound UTF-8
      // (here U+037B, which the PC lacks), as rare in typed text as it is in the PC's.
      {"pc pair that is utf-8", "\xcd\xbb", ""},
      {"two pc leads", "\xe1\xe1x", "\xe1\xe1x"},
      {"overlong is pc", "\xc0\xaf", "\xc0\xaf"},
      {"surrogate is pc", "\xed\xa0\x80", "\xed\xa0\x80"},
      {"three-byte cut short",
       "\xe2\x94"
       "a",
       "\xe2\x94"
       "a"},
      {"bytes never in utf-8", "\xf8\xfe\x80", "\xf8\xfe\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode(c.In), c.Keys);
  }
}

TEST(TypedTextDecoderTest, AStartIsHeldUntilWhatFollowsOrARelease) {
  TypedTextDecoder decoder;
  std::string keys;
  decoder.Feed(0xC3, keys);
  EXPECT_TRUE(decoder.Holding());
  EXPECT_EQ(keys, "");
  decoder.Feed(0xA9, keys);
  EXPECT_FALSE(decoder.Holding());
  EXPECT_EQ(keys, "\x82");
  decoder.Feed(0xE1, keys);
  EXPECT_TRUE(decoder.Holding());
  decoder.Release(keys);
  EXPECT_FALSE(decoder.Holding());
  EXPECT_EQ(keys, "\x82\xe1");
}

}  // namespace
}  // namespace tvx
