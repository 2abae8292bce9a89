// The caller's line codecs: telnet and UTF-8. Bytes from the caller decode the same
// however the reads split them, and what the door sends decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cp437.h"
#include "platform/telnet_codec.h"
#include "platform/utf8_codec.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace tvx;

struct Telnet {
  std::string Keys, Replies;
};

Telnet DecodeTelnet(const std::string& in, size_t piece) {
  TelnetDecoder decoder;
  Telnet out;
  for (size_t at = 0; at < in.size(); at += piece) {
    for (char c : in.substr(at, piece)) {
      uint8_t key = 0;
      if (decoder.Feed(static_cast<uint8_t>(c), key)) out.Keys += static_cast<char>(key);
    }
    out.Replies += decoder.Replies;
    decoder.Replies.clear();
  }
  return out;
}

std::string EncodeTelnet(const std::string& in) {
  TelnetEncoder encoder;
  std::string out;
  for (char c : in) encoder.Put(static_cast<uint8_t>(c), out);
  encoder.Finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t piece = 1 + input.Byte() % 16;
  const std::string bytes = input.Rest();

  // The caller's stream: the split does not matter.
  Telnet whole = DecodeTelnet(bytes, bytes.size() + 1), split = DecodeTelnet(bytes, piece);
  FuzzCheck(whole.Keys == split.Keys && whole.Replies == split.Replies, "telnet split");
  FuzzCheck(whole.Keys.size() <= bytes.size(), "telnet keys from nothing");
  FuzzCheck(whole.Replies.size() % 3 == 0, "telnet replies are whole commands");

  // The door's bytes: escaped, then decoded, they are themselves (CR LF being one Enter).
  std::string sent = EncodeTelnet(bytes);
  std::string expected;
  for (size_t i = 0; i < bytes.size(); ++i) {
    expected += bytes[i];
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  FuzzCheck(DecodeTelnet(sent, piece).Keys == expected, "telnet round trip");

  // UTF-8: a key is a PC byte, never more keys than bytes, and the door's PC text
  // (no AVATAR codes) comes back as itself.
  Utf8Decoder decoder;
  size_t keys = 0;
  for (char c : bytes) {
    std::string got;
    decoder.Feed(static_cast<uint8_t>(c), got);
    keys += got.size();
    for (char key : got) {
      const auto k = static_cast<unsigned char>(key);
      FuzzCheck(k == static_cast<unsigned char>(c) || static_cast<unsigned char>(c) >= 0x80,
                "utf-8 key from ascii");
      FuzzCheck(k >= 0x20 || got.size() == 1, "utf-8 control from a character");
    }
  }
  FuzzCheck(keys <= bytes.size(), "utf-8 keys from nothing");
  std::string text;
  for (char c : bytes)
    if (c != 22 && c != 25) text += c;
  Utf8Encoder encoder;
  std::string utf8;
  for (char c : text) encoder.Put(static_cast<uint8_t>(c), utf8);
  Utf8Decoder back;
  std::string again;
  for (char c : utf8) back.Feed(static_cast<uint8_t>(c), again);
  FuzzCheck(again == text, "utf-8 round trip");
  return 0;
}
