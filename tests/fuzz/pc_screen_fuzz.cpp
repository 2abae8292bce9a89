// The screen model under any sequence of window, cursor and write calls: the cursor
// stays inside the window, teletype output and clearing touch only the window, a
// character lands where the cursor was, and direct video writes stay on the screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc_screen.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tvx::FuzzCheck;
using tvx::PcScreen;

struct Snapshot {
  TVX_FUZZ_UNTRACED explicit Snapshot(const PcScreen& s) {
    for (int row = 1; row <= PcScreen::kRows; ++row)
      for (int col = 1; col <= PcScreen::kColumns; ++col)
        Cells[row - 1][col - 1] = s.Cell(col, row);
  }
  tvx::ScreenCell Cells[PcScreen::kRows][PcScreen::kColumns];
};

struct Window {
  int Left = 1, Top = 1, Right = 80, Bottom = 25;
  bool Holds(int col, int row) const {
    return col >= Left && col <= Right && row >= Top && row <= Bottom;
  }
};

// Outside the window nothing may have changed since the mark.
TVX_FUZZ_UNTRACED void CheckOutside(const PcScreen& screen, const Window& w, const Snapshot& mark) {
  for (int row = 1; row <= PcScreen::kRows; ++row)
    for (int col = 1; col <= PcScreen::kColumns; ++col) {
      if (w.Holds(col, row)) continue;
      const tvx::ScreenCell &was = mark.Cells[row - 1][col - 1], &is = screen.Cell(col, row);
      FuzzCheck(was.Char == is.Char && was.Attr == is.Attr, "drawn outside the window");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::FuzzInput in(data, size);
  PcScreen screen;
  Window w;
  // Outside the window nothing may change until the window moves or video is written.
  Snapshot mark(screen);
  auto checkOutside = [&] { CheckOutside(screen, w, mark); };

  // Each window change costs a look at the whole screen: a bounded number of calls
  // keeps the runs fast, and longer runs reach nothing new.
  for (int calls = 0; calls < 256 && !in.Empty(); ++calls) {
    uint8_t op = in.Byte();
    switch (op % 16) {
      case 0: {
        checkOutside();
        // Numbers a little beyond the screen on both sides.
        int l = in.Byte() % 90 - 4, t = in.Byte() % 32 - 3, r = in.Byte() % 90 - 4,
            b = in.Byte() % 32 - 3;
        screen.SetWindow(l, t, r, b);
        w.Left = l < 1 ? 1 : l > 80 ? 80 : l;
        w.Top = t < 1 ? 1 : t > 25 ? 25 : t;
        w.Right = r < w.Left ? w.Left : r > 80 ? 80 : r;
        w.Bottom = b < w.Top ? w.Top : b > 25 ? 25 : b;
        FuzzCheck(screen.WhereX() == 1 && screen.WhereY() == 1, "new window, cursor elsewhere");
        mark = Snapshot(screen);
        break;
      }
      case 1: screen.ClearWindow(); break;
      case 2: screen.ClearToLineEnd(); break;
      case 3: {
        int x = in.Byte() % 90 - 4, y = in.Byte() % 32 - 3;
        int oldX = screen.WhereX(), oldY = screen.WhereY();
        screen.GotoXY(x, y);
        bool inside = w.Holds(w.Left + x - 1, w.Top + y - 1);
        FuzzCheck(inside ? screen.WhereX() == x && screen.WhereY() == y
                         : screen.WhereX() == oldX && screen.WhereY() == oldY,
                  "GotoXY");
        break;
      }
      case 4: {
        int col = in.Byte() % 90 - 4, row = in.Byte() % 32 - 3;
        std::string text = in.Bytes(in.Byte() % 100);
        uint8_t attr = in.Byte();
        screen.VideoWrite(col, row, attr, text);
        // The cells from the start on, as many as written (80 at most), on the screen only;
        // the mark learns them, so a stray cell outside the window still shows.
        long pos = static_cast<long>(row - 1) * PcScreen::kColumns + (col - 1);
        for (size_t i = 0; i < text.size() && i < 80; ++i, ++pos) {
          if (pos < 0 || pos >= PcScreen::kRows * PcScreen::kColumns) continue;
          const tvx::ScreenCell& cell =
              screen.Cell(static_cast<int>(pos % 80 + 1), static_cast<int>(pos / 80 + 1));
          FuzzCheck(cell.Char == static_cast<uint8_t>(text[i]) && cell.Attr == attr,
                    "video write missed its cell");
          mark.Cells[pos / 80][pos % 80] = cell;
        }
        break;
      }
      case 5: screen.SetAttr(in.Byte()); break;
      default: {
        uint8_t ch = in.Byte();
        int col = screen.CursorColumn(), row = screen.CursorRow();
        bool scrolls = col == w.Right && row == w.Bottom;
        screen.Write(ch);
        if (ch != 7 && ch != 8 && ch != 10 && ch != 13 && !scrolls)
          FuzzCheck(screen.Cell(col, row).Char == ch && screen.Cell(col, row).Attr == screen.Attr(),
                    "character not at the cursor");
      }
    }
    FuzzCheck(w.Holds(screen.CursorColumn(), screen.CursorRow()), "cursor outside the window");
    FuzzCheck(screen.RowText(1).size() == 80 && screen.Cell(0, 1).Char == ' ' &&
                  screen.Cell(81, 25).Char == ' ' && screen.Cell(1, 26).Char == ' ',
              "cells off the screen");
  }
  checkOutside();
  return 0;
}
