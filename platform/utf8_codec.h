// A caller's line in UTF-8: the door's PC bytes out as Unicode, typed UTF-8 back
// to PC bytes. Bytes in and out with no I/O.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

// Typed UTF-8 to PC bytes. A character the PC has no code for comes as its nearest
// (NearestPcText: ø as o, € as EUR), or not at all when nothing comes near; so does a
// broken, overlong or surrogate sequence.
class Utf8Decoder {
 public:
  // Feeds one received byte; the keys it completes (none, one, or a few for a character
  // spelt out) are appended to `keys`, never more than the character's bytes.
  void Feed(uint8_t in, std::string& keys);

 private:
  char32_t code_ = 0;
  int left_ = 0;    // continuation bytes still to come
  int length_ = 0;  // bytes of the sequence under way
};

// A text (a name a board wrote) in PC bytes: when it is well-formed UTF-8 with a character
// beyond ASCII in it, decoded as typed text is; else as it stands, in the PC's set already.
// PC letters hardly ever read as UTF-8: a box-drawing or Greek lead byte would have to
// come before the right number of accented letters.
std::string PcTextOfName(const std::string& text);

// The door's bytes to UTF-8. Control codes stay themselves (they drive the
// terminal). For a terminal that reads AVATAR the parameters of its commands are
// numbers, not glyphs, so they go out as they are; for any other terminal ^V and ^Y
// are no commands and every byte after them is a character, so that no byte the
// door sends can become a C1 control. For an AVATAR terminal a run longer than 127 goes as
// several ^Y, so that no count is a byte above 127 either.
class Utf8Encoder {
 public:
  void Put(uint8_t ch, std::string& out);
  void ReadsAvatar(bool on);

 private:
  bool avatar_ = false;
  int rawLeft_ = 0;  // parameter bytes of an AVATAR command still to pass raw
  bool afterCtrlV_ = false;
  bool repeatGlyph_ = false;  // ^Y: its glyph is a character, its count a number
  bool repeatCount_ = false;  // the count of a ^Y is next
  std::string glyph_;         // the character of that ^Y, as sent
};

}  // namespace tvx
