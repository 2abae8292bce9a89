// Text from elsewhere printed for a caller of every terminal form, on every line the
// door knows: the PC character set or UTF-8, each bare or under telnet. What reaches
// the caller holds no ESC, no CSI (155 or U+009B), no C1 code point, nothing that makes
// the terminal answer, and on a telnet line no IAC that is not doubled; an AVATAR
// caller's only commands are the door's own. Text for the board's notice file keeps
// no control byte at all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "doorio/door_io.h"
#include "doorio/foreign_text.h"
#include "platform/pc_screen.h"
#include "platform/telnet_line.h"
#include "platform/utf8_line.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace {

using tvx::FuzzCheck;

enum Form { kPlain, kAnsi, kAvatar, kAnsiAvatar };

struct Caller {
  Caller(bool utf8, bool telnet, bool negotiate) {
    auto fake = std::make_unique<tvx::FakeFossilDriver>();
    Wire = fake.get();
    std::unique_ptr<tvx::FossilDriver> line = std::move(fake);
    if (telnet) line = std::make_unique<tvx::TelnetLine>(std::move(line), negotiate);
    if (utf8) line = std::make_unique<tvx::Utf8Line>(std::move(line));
    Line = std::move(line);
    Io = std::make_unique<tvx::DoorIo>(*Line, Screen, Console, Modes);
    FuzzCheck(Io->OpenFossil(0), "line did not open");
    Wire->TakeSent();  // the telnet opening is the door's own
  }
  void SetForm(Form form) {
    Modes.AnsiMode = form == kAnsi || form == kAnsiAvatar;
    Modes.AvatarMode = form == kAvatar || form == kAnsiAvatar;
  }
  tvx::FakeFossilDriver* Wire;
  std::unique_ptr<tvx::FossilDriver> Line;
  tvx::PcScreen Screen;
  tvx::FakeConsole Console;
  tvx::DoorModes Modes;
  std::unique_ptr<tvx::DoorIo> Io;
};

// The socket's bytes back to the door's: every IAC doubled, every CR followed by LF
// or NUL (a NUL that only escapes the CR is dropped).
std::string UndoTelnet(const std::string& wire) {
  std::string out;
  for (size_t i = 0; i < wire.size(); ++i) {
    const auto b = static_cast<uint8_t>(wire[i]);
    if (b == 0xFF) {
      FuzzCheck(i + 1 < wire.size() && static_cast<uint8_t>(wire[i + 1]) == 0xFF, "bare IAC");
      ++i;
    } else if (b == '\r') {
      FuzzCheck(i + 1 < wire.size() && (wire[i + 1] == '\n' || wire[i + 1] == '\0'),
                "telnet CR not followed by LF or NUL");
      if (wire[i + 1] == '\0') ++i;
    }
    out += static_cast<char>(b);
  }
  return out;
}

// One character the caller's terminal gets, as a PC byte or a Unicode code point.
void CheckCharacter(char32_t c, Form form, bool utf8) {
  FuzzCheck(c != 27, "ESC reached the caller");
  FuzzCheck(c != 0x9B, "CSI reached the caller");
  FuzzCheck(c != 5 && c != 26, "ENQ or SUB reached the caller");
  FuzzCheck(c != 12 && c != 14 && c != 15, "form feed, SO or SI reached the caller");
  FuzzCheck(c != 0x16 && c != 0x19, "an AVATAR lead that is not the door's");
  if (utf8) FuzzCheck(c < 0x80 || c > 0x9F, "C1 code point on a UTF-8 line");
  if (form == kPlain)
    FuzzCheck((c >= 32 && c < 127) || c == '\r' || c == '\n' || c == '\b' || c == 7,
              "a plain caller got more than 7-bit text");
}

// Reads one character at `i` (a byte, or a whole UTF-8 sequence) and steps past it.
char32_t NextCharacter(const std::string& s, size_t& i, bool utf8) {
  const auto b = static_cast<uint8_t>(s[i++]);
  if (!utf8 || b < 0x80) return b;
  const size_t n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 ? 4 : 0;
  FuzzCheck(n >= 2 && n <= 4 && b <= 0xF4, "broken UTF-8 lead");
  FuzzCheck(i + n - 1 <= s.size(), "UTF-8 sequence cut short");
  char32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto cont = static_cast<uint8_t>(s[i++]);
    FuzzCheck((cont & 0xC0) == 0x80, "broken UTF-8 continuation");
    c = (c << 6) | (cont & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  FuzzCheck(c >= kLeast[n], "overlong UTF-8");
  return c;
}

// The caller's terminal reading what the door sent: an AVATAR terminal takes its
// commands' parameters as numbers; every other byte is a character.
void CheckReceived(const std::string& sent, Form form, bool utf8) {
  const bool avatar = form == kAvatar || form == kAnsiAvatar;
  for (size_t i = 0; i < sent.size();) {
    const auto b = static_cast<uint8_t>(sent[i]);
    if (avatar && b == 0x16) {
      // Foreign ^V is defused, so this is the door's colour: ^V ^A attr or ^V ^B.
      FuzzCheck(i + 1 < sent.size(), "AVATAR command cut short");
      const auto cmd = static_cast<uint8_t>(sent[i + 1]);
      FuzzCheck(cmd == 1 || cmd == 2, "an AVATAR command that is not the door's");
      if (cmd == 1) {
        FuzzCheck(i + 2 < sent.size() && static_cast<uint8_t>(sent[i + 2]) < 0x80, "AVATAR colour");
        i += 3;
      } else {
        i += 2;
      }
    } else if (avatar && b == 0x19) {
      // The door's packing: a character, then a count.
      ++i;
      FuzzCheck(i < sent.size(), "AVATAR repeat cut short");
      CheckCharacter(NextCharacter(sent, i, utf8), form, utf8);
      FuzzCheck(i < sent.size(), "AVATAR repeat without its count");
      // On a UTF-8 line every byte above 127 belongs to a character.
      FuzzCheck(!utf8 || static_cast<uint8_t>(sent[i]) < 0x80, "AVATAR count above 127 in UTF-8");
      ++i;
    } else {
      CheckCharacter(NextCharacter(sent, i, utf8), form, utf8);
    }
  }
}

std::string Received(Caller& caller, bool telnet) {
  const std::string wire = caller.Wire->TakeSent();
  return telnet ? UndoTelnet(wire) : wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  const uint8_t setup = in.Byte();
  const auto form = static_cast<Form>(setup & 3), later = static_cast<Form>((setup >> 4) & 3);
  const bool utf8 = setup & 4, telnet = setup & 8, negotiate = setup & 64;
  const uint16_t colour = in.Byte();
  const std::string text = in.Rest();

  Caller caller(utf8, telnet, negotiate);
  caller.SetForm(form);
  // An AVATAR caller gets the door's colour command before the text; an ANSI caller's
  // colour would be an ESC of the door's own, so none is sent.
  caller.Io->TextColour = colour;
  caller.Io->SentColour = form == kAvatar || form == kAnsiAvatar ? colour ^ 1 : colour;
  caller.Io->PrintForeignLine(text);
  CheckReceived(Received(caller, telnet), form, utf8);

  // Character by character, as yak text comes, after the form changed.
  caller.SetForm(later);
  caller.Io->SentColour = caller.Io->TextColour;
  for (char c : text) caller.Io->PrintForeignText(std::string(1, c));
  CheckReceived(Received(caller, telnet), later, utf8);

  // The door's own bytes, not defused: to a terminal that does not read AVATAR a UTF-8
  // line still sends no C1 code point, whatever follows a ^V or ^Y.
  if (utf8 && !caller.Modes.AvatarMode) {
    caller.Io->PrintText(text);
    const std::string own = Received(caller, telnet);
    for (size_t i = 0; i < own.size();) {
      const char32_t c = NextCharacter(own, i, true);
      FuzzCheck(c < 0x80 || c > 0x9F, "C1 code point in the door's own text");
    }
  }

  const std::string notice = tvx::DefuseNoticeText(text);
  FuzzCheck(notice.size() == text.size(), "notice text changed its length");
  for (char c : notice) {
    const auto b = static_cast<uint8_t>(c);
    FuzzCheck(b >= 32 && b != 127 && b != 0x9B, "control byte into the notice file");
  }

  const std::string logged = tvx::DefuseLogText(text);
  FuzzCheck(logged.size() == text.size(), "log text changed its length");
  for (size_t i = 0; i < logged.size(); ++i) {
    const auto b = static_cast<uint8_t>(logged[i]);
    FuzzCheck(b >= 32 && b != 127 && b != 0x9B, "control byte into a log");
    FuzzCheck(i == 0 || static_cast<uint8_t>(logged[i - 1]) != 0xC2 || b < 0x80 || b > 0x9F,
              "C1 code point into a log");
  }
  return 0;
}
