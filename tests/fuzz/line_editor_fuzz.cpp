// The caller's input line fed bytes from the caller's line and keys from the local
// keyboard, with a taker behind it that only takes note and reads each command line as
// the command table does. The line never grows past its limit, nothing empty or broken
// is handed on, and the noise filter keeps the caller's odd bytes out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/line_editor.h"
#include "doorio/door_io.h"
#include "platform/pc_screen.h"
#include "platform/text_utils.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace {

using tvx::FuzzCheck;

class NotedTaker : public tvx::LineTaker {
 public:
  void TakeLine(const std::string& line) override {
    Lines.push_back(line);
    if (line.empty() || line[0] != '/') return;
    tvx::CommandCall call = tvx::ReadCommand(line);
    // The command word is cut at 80; the letter, its neighbour, the number and one
    // separator are not argument text.
    FuzzCheck(call.Argument.Text.size() <= 76, "command argument too long");
    FuzzCheck(call.Argument.Number >= 0 && call.Argument.Number <= 99, "line number out of range");
  }
  void TakeYakKey(uint8_t ch) override { YakKeys.push_back(static_cast<char>(ch)); }
  std::string YakKeys;
  std::vector<std::string> Lines;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  uint8_t flags = in.Byte();
  tvx::FakeFossilDriver line;
  tvx::PcScreen screen;
  tvx::FakeConsole console;
  tvx::DoorModes modes;
  tvx::DoorIo io(line, screen, console, modes);
  NotedTaker taker;
  tvx::CallerChatState chat;
  tvx::CommandSettings settings;
  tvx::LineEditor editor(io, taker, chat, settings);
  modes.LocalMode = (flags & 1) != 0;
  if (!io.LocalMode()) io.OpenFossil(0);
  modes.AnsiMode = (flags & 2) != 0;
  modes.AvatarMode = (flags & 4) != 0;
  chat.SetNoiseFilter((flags & 8) == 0);
  settings.LineLength = static_cast<uint16_t>(1 + in.Byte() % tvx::kMaxText);
  screen.SetWindow(1, 1, 80, 23);

  std::string localBytes;  // the filter is for the caller's bytes only
  size_t linesSeen = 0;
  while (!in.Empty()) {
    uint8_t op = in.Byte();
    uint8_t ch = in.Byte();
    std::string before = editor.InputLine;
    size_t yakKeys = taker.YakKeys.size();
    switch (op % 8) {
      case 0: editor.ClearLine(); break;
      case 1:
        if (chat.InYak())
          chat.LeaveYak();
        else
          chat.EnterYak(static_cast<uint16_t>(1 + ch % 99));
        break;
      case 2:
      case 3:
        // An ordinary local key, as the main loop hands it on (0 starts an extended key).
        if (ch == 0) break;
        localBytes += static_cast<char>(ch);
        editor.OnLocalChar(ch);
        if (chat.InYak()) {
          FuzzCheck(editor.InputLine == before, "a yak key entered the line");
          FuzzCheck(taker.YakKeys.size() == yakKeys + !tvx::KeptOutOfLine(ch), "yak key lost");
        }
        break;
      default: {
        const bool inSequence = editor.RemoteEscapePending();
        line.Type(std::string(1, static_cast<char>(ch)));
        while (io.RemoteCharWaiting()) editor.OnRemoteChar(io.FossilReceive());
        if (op % 16 == 15) editor.OnRemoteTimeout();
        if (chat.InYak() && !io.LocalMode()) {
          FuzzCheck(editor.InputLine == before, "a yak byte entered the line");
          // A key outside a sequence goes on as it came (ESC once it is known to be the
          // key, the tail of an Enter not at all); a sequence's bytes go nowhere.
          if (!inSequence && ch != 27 && ch != 0 && ch != '\n')
            FuzzCheck(taker.YakKeys.size() == yakKeys + 1 && taker.YakKeys.back() == char(ch),
                      "yak byte lost");
          FuzzCheck(taker.YakKeys.size() <= yakKeys + 2, "yak keys from nothing");
        }
        break;
      }
    }
    FuzzCheck(editor.InputLine.size() <= settings.LineLength, "input line past its limit");
    FuzzCheck(screen.CursorRow() >= 1 && screen.CursorRow() <= 23, "echo left the window");
    for (; linesSeen < taker.Lines.size(); ++linesSeen) {
      const std::string& l = taker.Lines[linesSeen];
      FuzzCheck(!l.empty(), "an empty line was handed on");
      FuzzCheck(l.size() <= settings.LineLength, "line past the limit");
      for (char c : l) {
        uint8_t b = static_cast<uint8_t>(c);
        FuzzCheck(b != '\r' && b != '\n' && !tvx::KeptOutOfLine(b), "control code in a line");
        if (chat.NoiseFilterOn() && (b < 8 || b > 128))
          FuzzCheck(localBytes.find(c) != std::string::npos, "noise got through the filter");
      }
    }
  }
  if (!io.AnsiMode() && !io.AvatarMode()) {
    for (char c : line.TakeSent())
      FuzzCheck(static_cast<uint8_t>(c) < 0x80, "8-bit echo to a plain caller");
  }
  return 0;
}
