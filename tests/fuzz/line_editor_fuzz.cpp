// The caller's input line fed bytes from the caller's line and keys from the local
// keyboard, the real dispatcher behind it and commands that only take note. The line
// never grows past its limit, every line handed on is one of its kind, and the noise
// filter keeps the caller's odd bytes out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/chat_commands.h"
#include "commands/line_editor.h"
#include "doorio/door_io.h"
#include "platform/pc_screen.h"
#include "platform/text_utils.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_serial_line.h"

namespace {

using tvx::FuzzCheck;

class NotedCommands : public tvx::ChatCommands {
 public:
  void LeaveChat() override { ++Commands; }
  void ShowHelp() override { ++Commands; }
  void ShowWhoList() override { ++Commands; }
  void SendPrivateMessage(const std::string& a) override { Argument(a); }
  void ToggleIgnore(const std::string& a) override { Argument(a); }
  void ShowTimeLeft() override { ++Commands; }
  void ChangeChannel(const std::string& a) override { Argument(a); }
  void ToggleNoiseFilter() override { ++Commands; }
  void ToggleShowLogons() override { ++Commands; }
  void ShowInfo() override { ++Commands; }
  void RequestYak(const std::string& a) override { Argument(a); }
  void YakKeystroke(uint8_t ch) override { YakKeys.push_back(static_cast<char>(ch)); }
  void BroadcastToChannel(const std::string& t) override { Lines.push_back(t); }

  void Argument(const std::string& a) {
    // The command word is cut at 80 and its first two characters are not argument.
    FuzzCheck(a.size() <= 78, "command argument too long");
    ++Commands;
  }
  int Commands = 0;
  std::string YakKeys;
  std::vector<std::string> Lines;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  uint8_t flags = in.Byte();
  tvx::FakeSerialLine line;
  tvx::PcScreen screen;
  tvx::FakeConsole console;
  tvx::DoorIo io(line, screen, console);
  NotedCommands commands;
  tvx::LineEditor editor(io, commands);
  io.LocalMode = (flags & 1) != 0;
  if (!io.LocalMode) io.OpenFossil(0);
  io.AnsiMode = (flags & 2) != 0;
  io.AvatarMode = (flags & 4) != 0;
  editor.NoiseFilterOn = (flags & 8) == 0;
  editor.MaxLineLength = static_cast<uint16_t>(1 + in.Byte() % tvx::kMaxText);
  screen.SetWindow(1, 1, 80, 23);

  std::string localBytes;  // the filter is for the caller's bytes only
  size_t linesSeen = 0;
  while (!in.Empty()) {
    uint8_t op = in.Byte();
    uint8_t ch = in.Byte();
    std::string before = editor.InputLine;
    size_t yakKeys = commands.YakKeys.size();
    switch (op % 8) {
      case 0: editor.ClearLine(); break;
      case 1: editor.YakPartner = editor.YakPartner ? 0 : 1 + ch % 99; break;
      case 2:
      case 3:
        // An ordinary local key, as the main loop hands it on (0 starts an extended key).
        if (ch == 0) break;
        localBytes += static_cast<char>(ch);
        editor.OnLocalChar(ch);
        if (editor.YakPartner) {
          FuzzCheck(editor.InputLine == before, "a yak key entered the line");
          FuzzCheck(commands.YakKeys.size() == yakKeys + !tvx::KeptOutOfLine(ch), "yak key lost");
        }
        break;
      default:
        line.Type(std::string(1, static_cast<char>(ch)));
        while (io.RemoteCharWaiting()) editor.OnRemoteChar(io.FossilReceive());
        if (editor.YakPartner && !io.LocalMode) {
          FuzzCheck(editor.InputLine == before, "a yak byte entered the line");
          FuzzCheck(commands.YakKeys.size() == yakKeys + 1 && commands.YakKeys.back() == char(ch),
                    "yak byte lost");
        }
    }
    FuzzCheck(editor.InputLine.size() <= editor.MaxLineLength, "input line past its limit");
    FuzzCheck(screen.CursorRow() >= 1 && screen.CursorRow() <= 23, "echo left the window");
    for (; linesSeen < commands.Lines.size(); ++linesSeen) {
      const std::string& l = commands.Lines[linesSeen];
      FuzzCheck(!l.empty() && l[0] != '/', "a command or nothing went out as chat");
      FuzzCheck(l.size() <= editor.MaxLineLength, "chat line past the limit");
      for (char c : l) {
        uint8_t b = static_cast<uint8_t>(c);
        FuzzCheck(b != '\r' && b != '\n' && !tvx::KeptOutOfLine(b), "control code in a line");
        if (editor.NoiseFilterOn && (b < 8 || b > 128))
          FuzzCheck(localBytes.find(c) != std::string::npos, "noise got through the filter");
      }
    }
  }
  if (!io.AnsiMode && !io.AvatarMode) {
    for (char c : line.TakeSent())
      FuzzCheck(static_cast<uint8_t>(c) < 0x80, "8-bit echo to a plain caller");
  }
  return 0;
}
