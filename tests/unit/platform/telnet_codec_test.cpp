#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

struct Decoded {
  std::string Keys, Replies;
};

// Feeds the stream in the given pieces (sizes), one decoder throughout.
Decoded Decode(const std::string& stream, size_t piece = 1, bool offered = false) {
  TelnetDecoder decoder;
  if (offered) decoder.OfferedOpening();
  Decoded out;
  for (size_t at = 0; at < stream.size(); at += piece) {
    for (char c : stream.substr(at, piece)) {
      uint8_t key = 0;
      if (decoder.Feed(static_cast<uint8_t>(c), key)) out.Keys += static_cast<char>(key);
    }
    out.Replies += decoder.Replies;
    decoder.Replies.clear();
  }
  return out;
}

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(TelnetDecoderTest, CommandsNeverReachTheKeys) {
  struct Case {
    std::string In, Keys, Replies;
  } cases[] = {
      {"hi\r", "hi\r", ""},
      {"a\r\nb\r" + B({0}) + "c", "a\rb\rc", ""},          // CR LF, CR NUL: one Enter
      {"\r\r\n", "\r\r", ""},                              // two Enters
      {B({0}) + "\n", B({0}) + "\n", ""},                  // NUL and LF alone are keys
      {B({255, 255}) + "x", B({255}) + "x", ""},           // IAC IAC is a 255
      {B({255, 241, 255, 246, 255, 249}) + "k", "k", ""},  // NOP, AYT, GA
      {B({255, 253, 1, 255, 253, 3}), "", B({255, 251, 1, 255, 251, 3})},  // DO ECHO, DO SGA
      {B({255, 253, 31}), "", B({255, 252, 31})},                          // DO NAWS: WONT
      {B({255, 251, 24}), "", B({255, 254, 24})},                          // WILL TTYPE: DONT
      {B({255, 251, 3, 255, 251, 3}), "", B({255, 253, 3})},               // WILL SGA once answered
      {B({255, 254, 1}), "", ""},  // DONT what is off: quiet
      {B({255, 250, 24, 0, 'x', 't', 255, 255, 'y', 255, 240}) + "ok", "ok", ""},  // SB ... SE
      {B({255, 250, 31, 0, 80, 255, 'z'}), "z", ""},  // broken sub: the byte after IAC is data
      {"\r" + B({255, 241}) + "\n", "\r\n", ""},      // a command between CR and LF
      // BINARY both ways: the eighth bit passes, so a UTF-8 character stays itself.
      {B({255, 253, 0, 255, 251, 0}) + "\xE2\x80\x9D", "\xE2\x80\x9D",
       B({255, 251, 0, 255, 253, 0})},
      {B({255, 251, 0, 255, 252, 0}), "", B({255, 253, 0, 255, 254, 0})},  // WILL, then WONT
  };
  for (const Case& c : cases) {
    for (size_t piece : {1u, 2u, 3u, 100u}) {
      Decoded d = Decode(c.In, piece);
      EXPECT_EQ(d.Keys, c.Keys) << testing::PrintToString(c.In) << " piece " << piece;
      EXPECT_EQ(d.Replies, c.Replies) << testing::PrintToString(c.In) << " piece " << piece;
    }
  }
}

TEST(TelnetDecoderTest, OpeningOffersAreNotAnsweredAgain) {
  EXPECT_EQ(Decode(B({255, 253, 1, 255, 253, 3}), 1, true).Replies, "");
  EXPECT_EQ(Decode(B({255, 254, 1}), 1, true).Replies, B({255, 252, 1}));
  EXPECT_EQ(Decode(B({255, 253, 0, 255, 251, 0}), 1, true).Replies, "") << "BINARY agreed";
  EXPECT_EQ(Decode(B({255, 254, 0}), 1, true).Replies, B({255, 252, 0}));
  EXPECT_EQ(TelnetOpening(), B({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0}));
}

// However long a sub-negotiation runs, nothing of it is typed; its end gives the keys back.
TEST(TelnetDecoderTest, ASubNegotiationIsDiscardedUpToItsEnd) {
  const std::string junk(1 << 20, 'j');
  for (size_t piece : {1u, 4096u}) {
    EXPECT_EQ(Decode(B({255, 250, 24}) + junk + "keys", piece).Keys, "") << piece;
    EXPECT_EQ(Decode(B({255, 250, 24}) + junk + B({255, 240}) + "keys", piece).Keys, "keys")
        << piece;
  }
}

TEST(TelnetDecoderTest, AfterAnEnterReadElsewhereItsTailIsNoKey) {
  struct Case {
    std::string In, Keys;
  } cases[] = {
      {B({0}) + "a", "a"},
      {"\na", "a"},
      {"a\n", "a\n"},
      {"\r\nb", "\rb"},
  };
  for (const Case& c : cases) {
    TelnetDecoder decoder;
    decoder.AfterEnter();
    std::string keys;
    for (char ch : c.In) {
      uint8_t key = 0;
      if (decoder.Feed(static_cast<uint8_t>(ch), key)) keys += static_cast<char>(key);
    }
    EXPECT_EQ(keys, c.Keys) << testing::PrintToString(c.In);
  }
}

TEST(TelnetEncoderTest, IacDoubledAndBareCrPadded) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"line\r\n", "line\r\n"},           {B({255}) + "a", B({255, 255}) + "a"},
      {"\rx", "\r" + B({0}) + "x"},       {"end\r", "end\r" + B({0})},  // let go at Finish
      {"\r\r\n", "\r" + B({0}) + "\r\n"},
  };
  for (const Case& c : cases) {
    TelnetEncoder encoder;
    std::string out;
    for (char ch : c.In) encoder.Put(static_cast<uint8_t>(ch), out);
    encoder.Finish(out);
    EXPECT_EQ(out, c.Out) << testing::PrintToString(c.In);
  }
  // A CR waits for what follows it.
  TelnetEncoder encoder;
  std::string out;
  encoder.Put('\r', out);
  EXPECT_EQ(out, "");
  encoder.Put('\n', out);
  EXPECT_EQ(out, "\r\n");
}

}  // namespace
}  // namespace tvx
