/*
 * Checks that terminal byte streams turn into the expected key codes, where an extended key is 0
 * followed by a scan code. A table pairs input bytes with keys, and each row runs through two
 * fresh decoders, one fed at once and one byte by byte. Both must match the same row, so a
 * sequence split between reads decodes alike. A second test looks at the state while a sequence is
 * unfinished.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

std::vector<int> Drain(KeyDecoder& decoder) {
  std::vector<int> keys;
  // Zero is a valid result, the first half of an extended key, so the loop ends only on a negative
  // value. Stopping at 0 would lose both halves of an up key, {0, 72}.
  for (int k = decoder.ReadKey(); k >= 0; k = decoder.ReadKey()) keys.push_back(k);
  return keys;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  bool timeout;  // the escape timeout passes after the bytes
  std::vector<int> keys;
};

// Kept apart from what follows because a hex escape takes every hex digit after it: "\x1bc" would
// be one escape, not ESC and c. It must stand above kCases, whose rows are built from it at
// start-up in order of definition.
const std::string E = "\x1b";

const KeyCase kCases[] = {
    {"letter", "a", false, {'a'}},
    {"enter stays CR", "\r", false, {13}},
    {"backspace keys give the PC backspace", "\x08\x7f", false, {8, 8}},
    {"high bytes pass", "\x82\xfe", false, {0x82, 0xFE}},
    {"NUL is Ctrl-@, not a bare prefix", std::string(1, '\0'), false, {0, 3}},
    {"up", E + "[A", false, {0, 72}},
    {"up SS3", E + "OA", false, {0, 72}},
    {"down", E + "[B", false, {0, 80}},
    {"down SS3", E + "OB", false, {0, 80}},
    {"right", E + "[C", false, {0, 77}},
    {"left", E + "OD", false, {0, 75}},
    {"ctrl-up with modifier", E + "[1;5A", false, {0, 72}},
    {"F1-F4 SS3", E + "OP" + E + "OQ" + E + "OR" + E + "OS", false, {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F1-F5 tilde",
     E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~" + E + "[15~",
     false,
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"F1-F5 linux console",
     E + "[[A" + E + "[[B" + E + "[[C" + E + "[[D" + E + "[[E",
     false,
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"F6 and F10", E + "[17~" + E + "[21~", false, {0, 64, 0, 68}},
    {"sysop Alt keys",
     E + "c" + E + "h" + E + "j" + E + "l" + E + "x",
     false,
     {0, 46, 0, 35, 0, 36, 0, 38, 0, 45}},
    {"Alt with shift", E + "X" + E + "Q", false, {0, 45, 0, 16}},
    {"Alt-M and Alt-Z", E + "m" + E + "z", false, {0, 50, 0, 44}},
    {"lone ESC after the timeout", E, true, {27}},
    {"lone ESC still waits", E, false, {}},
    {"ESC O alone is Alt-O", E + "O", true, {0, 24}},
    {"ESC then ESC-sequence", E + E + "[A", false, {27, 0, 72}},
    {"ESC before a digit", E + "1", false, {27, '1'}},
    {"unknown CSI swallowed", E + "[200~" + E + "[?1;2c" + E + "[Z", false, {}},
    {"unknown CSI between keys", "a" + E + "[99;99x" + "b", false, {'a', 'b'}},
    {"CSI cut short at the timeout", E + "[12", true, {}},
    {"CSI broken by a control", E + "[1\r", false, {13}},
    {"keys around a sequence", "a" + E + "[Ab", false, {'a', 0, 72, 'b'}},
    {"runaway parameters swallowed", E + "[" + std::string(200, ';') + "A" + "a", false, {'a'}},
    {"private reply swallowed", E + "[?1A", false, {}},
};

TEST(KeyDecoderTest, DecodesWholeAndBytewise) {
  for (const KeyCase& c : kCases) {
    KeyDecoder whole;
    whole.Feed(c.bytes);
    if (c.timeout) whole.Timeout();
    EXPECT_EQ(Drain(whole), c.keys) << c.name << " (fed at once)";

    // A terminal may deliver a sequence in pieces; the result must not change.
    KeyDecoder bytewise;
    std::vector<int> keys;
    for (char b : c.bytes) {
      bytewise.Feed(std::string(1, b));
      // Keys are taken after each byte, so one given out too early, such as 27 for the first byte
      // of an arrow key, shows up in the result.
      for (int k : Drain(bytewise)) keys.push_back(k);
    }
    if (c.timeout) bytewise.Timeout();
    for (int k : Drain(bytewise)) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.name << " (fed byte by byte)";
  }
}

TEST(KeyDecoderTest, PendingPrefixWaitsForTheRest) {
  KeyDecoder decoder;
  decoder.Feed(E + "[");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.KeyWaiting());
  EXPECT_EQ(decoder.ReadKey(), -1);
  // The B completes the held ESC [ and gives 0, 80, with nothing left pending.
  decoder.Feed("B");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Drain(decoder), (std::vector<int>{0, 80}));
  // A timeout with nothing pending changes nothing.
  decoder.Timeout();
  EXPECT_FALSE(decoder.KeyWaiting());
}

}  // namespace
}  // namespace tvx
