// AVATAR text (display files, ^V codes) printed for a caller of every terminal kind,
// drawn on the screen model. The cursor never leaves the window and nothing is drawn
// outside it; a plain caller gets 7-bit bytes only; the door's own ANSI sequences are
// whole; and an AVATAR caller, shown the bytes sent, sees the screen the sysop sees.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doorio/door_io.h"
#include "doorio/text_lines.h"
#include "platform/pc_screen.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_fossil_driver.h"

namespace {

using tvx::FuzzCheck;

enum Kind { kLocal, kPlain, kAnsi, kAvatar, kAnsiAvatar, kKinds };

struct Window {
  int Left, Top, Right, Bottom;
};

struct Node {
  explicit Node(Kind kind) : Io(Line, Screen, Console, Modes) {
    if (kind != kLocal) Io.OpenFossil(0);
    Modes.LocalMode = kind == kLocal;
    Modes.AnsiMode = kind == kAnsi || kind == kAnsiAvatar;
    Modes.AvatarMode = kind == kAvatar || kind == kAnsiAvatar;
  }
  tvx::FakeFossilDriver Line;
  tvx::PcScreen Screen;
  tvx::FakeConsole Console;
  tvx::DoorModes Modes;
  tvx::DoorIo Io;
};

void CheckCursor(const tvx::PcScreen& s, const Window& w) {
  FuzzCheck(s.CursorColumn() >= w.Left && s.CursorColumn() <= w.Right && s.CursorRow() >= w.Top &&
                s.CursorRow() <= w.Bottom,
            "cursor outside the window");
}

TVX_FUZZ_UNTRACED void CheckUntouchedOutside(const tvx::PcScreen& s, const Window& w) {
  for (int row = 1; row <= tvx::PcScreen::kRows; ++row)
    for (int col = 1; col <= tvx::PcScreen::kColumns; ++col) {
      if (col >= w.Left && col <= w.Right && row >= w.Top && row <= w.Bottom) continue;
      FuzzCheck(s.Cell(col, row).Char == ' ' && s.Cell(col, row).Attr == 7,
                "drawn outside the window");
    }
}

// Every ESC the door sent starts one of its own sequences: CSI, digits and
// semicolons, a final the door uses.
void CheckAnsiSequences(const std::string& sent) {
  for (size_t i = sent.find('\x1b'); i != std::string::npos; i = sent.find('\x1b', i + 1)) {
    FuzzCheck(i + 1 < sent.size() && sent[i + 1] == '[', "ESC without [");
    size_t j = i + 2;
    while (j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';')) ++j;
    FuzzCheck(j < sent.size() && std::string("mABCDHJK").find(sent[j]) != std::string::npos,
              "ANSI sequence cut short or of a strange kind");
  }
}

// An AVATAR terminal of its own, written apart from the door's interpreter: the
// caller's view of the bytes sent, drawn on a screen of the same window.
void ShowOnAvatarTerminal(const std::string& sent, tvx::PcScreen& s) {
  auto at = [&](size_t i) { return i < sent.size() ? static_cast<uint8_t>(sent[i]) : -1; };
  auto step = [&](int dx, int dy) { s.GotoXY(s.WhereX() + dx, s.WhereY() + dy); };
  for (size_t i = 0; i < sent.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sent[i]);
    if (b == 0x0C) {
      s.ClearWindow();
    } else if (b == 0x19 && at(i + 2) >= 0) {
      for (int n = at(i + 2); n > 0; --n) s.Write(static_cast<uint8_t>(at(i + 1)));
      i += 2;
    } else if (b == 0x16 && at(i + 1) >= 0) {
      switch (at(++i)) {
        case 1: s.SetAttr(static_cast<uint8_t>(at(++i))); break;
        case 2: s.SetAttr(static_cast<uint8_t>(s.Attr() | 0x80)); break;
        case 3: step(0, -1); break;
        case 4: step(0, 1); break;
        case 5: step(-1, 0); break;
        case 6: step(1, 0); break;
        case 7: s.ClearToLineEnd(); break;
        case 8: {
          int row = at(i + 1), col = at(i + 2);
          s.GotoXY(col, row);
          i += 2;
          break;
        }
        default: break;
      }
    } else if (b != 7) {
      s.Write(b);
    }
  }
}

TVX_FUZZ_UNTRACED bool SameScreen(const tvx::PcScreen& a, const tvx::PcScreen& b) {
  if (a.CursorColumn() != b.CursorColumn() || a.CursorRow() != b.CursorRow()) return false;
  for (int row = 1; row <= tvx::PcScreen::kRows; ++row)
    for (int col = 1; col <= tvx::PcScreen::kColumns; ++col) {
      const tvx::ScreenCell &x = a.Cell(col, row), &y = b.Cell(col, row);
      if (x.Char != y.Char || x.Attr != y.Attr) return false;
    }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  Kind kind = static_cast<Kind>(in.Byte() % kKinds);
  // Mostly the door's own window above the status rows; sometimes any window above
  // the last row, which the door's cursor moves never reach (they stop at row 24).
  Window w{1, 1, 80, 23};
  uint8_t shape = in.Byte();
  if (shape & 1) {
    w.Left = 1 + in.Byte() % 80;
    w.Top = 1 + in.Byte() % 24;
    w.Right = w.Left + in.Byte() % (81 - w.Left);
    w.Bottom = w.Top + in.Byte() % (25 - w.Top);
  }
  std::string text = in.Rest();

  Node node(kind);
  node.Screen.SetWindow(w.Left, w.Top, w.Right, w.Bottom);
  // A display file as the door shows it, line by line; the raw bytes too, as one text.
  std::vector<std::string> lines = tvx::SplitTextLines(text, 255, true, true);
  for (const std::string& line : lines) {
    node.Io.PrintAvatarLine(line);
    CheckCursor(node.Screen, w);
  }
  node.Io.PrintAvatarText(text);
  CheckCursor(node.Screen, w);
  CheckUntouchedOutside(node.Screen, w);
  std::string sent = node.Line.TakeSent();
  FuzzCheck(node.Line.Pending.empty(), "bytes left unsent after a print");

  if (kind == kLocal) FuzzCheck(sent.empty(), "a local session sent bytes");
  if (kind == kPlain) {
    for (char c : sent) FuzzCheck(static_cast<uint8_t>(c) < 0x80, "8-bit byte to a plain caller");
  }
  if (kind == kAnsi && text.find('\x1b') == std::string::npos) CheckAnsiSequences(sent);

  // A repeat of a control code of AVATAR itself is sent as the raw code, which the
  // caller's terminal then reads as a command: the screens differ by right.
  bool rawCodes = false;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\x19' && std::string("\x0c\x16\x19").find(text[i + 1]) != std::string::npos)
      rawCodes = true;
  if (kind == kAvatar && !rawCodes) {
    tvx::PcScreen caller;
    caller.SetWindow(w.Left, w.Top, w.Right, w.Bottom);
    ShowOnAvatarTerminal(sent, caller);
    FuzzCheck(SameScreen(node.Screen, caller), "caller's screen differs from the sysop's");
  }
  return 0;
}
