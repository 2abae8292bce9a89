// The screen model's scrolling: the whole width and a part of it, with the status rows
// below the window left alone.
#include "platform/pc_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

std::string Trimmed(const PcScreen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(PcScreen, ScrollingKeepsTheLinesInOrderInsideTheWindow) {
  struct Case {
    const char* what;
    int left, right;
  };
  const Case cases[] = {{"whole width", 1, PcScreen::kColumns}, {"part of the width", 3, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcScreen screen;
    screen.VideoWrite(1, 1, 0x1F, "above");
    screen.VideoWrite(1, 24, 0x70, "status one");
    screen.VideoWrite(1, 25, 0x70, "status two");
    screen.SetWindow(c.left, 2, c.right, 23);
    const std::string pad(static_cast<size_t>(c.left - 1), ' ');
    // Three windows' worth, each line in its own colour; the last line stays open.
    for (int i = 0; i < 66; ++i) {
      screen.SetAttr(static_cast<uint8_t>(1 + i % 15));
      screen.Write("line " + std::to_string(100 + i) + (i < 65 ? "\r\n" : ""));
    }
    for (int row = 2; row <= 23; ++row) {
      const int line = 44 + row - 2;
      EXPECT_EQ(Trimmed(screen, row), pad + "line " + std::to_string(100 + line)) << row;
      EXPECT_EQ(screen.Cell(c.left, row).Attr, 1 + line % 15) << row;
    }
    EXPECT_EQ(Trimmed(screen, 1), "above");
    EXPECT_EQ(Trimmed(screen, 24), "status one");
    EXPECT_EQ(Trimmed(screen, 25), "status two");
    EXPECT_EQ(screen.Cell(1, 24).Attr, 0x70);
    EXPECT_EQ(screen.CursorRow(), 23);
    EXPECT_EQ(screen.CursorColumn(), c.left + 8);
    // A new line after a scroll starts blank, in the colour then set.
    screen.SetAttr(0x4E);
    screen.Write("\r\n");
    EXPECT_EQ(Trimmed(screen, 23), "");
    EXPECT_EQ(screen.Cell(c.left, 23).Attr, 0x4E);
    EXPECT_EQ(Trimmed(screen, 22), pad + "line 165");
    // Writes after scrolls land where the cursor and the video address say.
    screen.VideoWrite(1, 24, 0x70, "status new");
    screen.Write("x");
    EXPECT_EQ(Trimmed(screen, 24), "status new");
    EXPECT_EQ(Trimmed(screen, 23), pad + "x");
    screen.ClearWindow();
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(Trimmed(screen, row), "") << row;
    EXPECT_EQ(Trimmed(screen, 1), "above");
  }
}

}  // namespace
}  // namespace tvx
