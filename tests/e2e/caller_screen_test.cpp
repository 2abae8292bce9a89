// What the caller sees: the door's bytes drawn by a model of the caller's terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

using Charset = CallerScreen::Charset;

// The caller's screen once `ready` holds of it, or when the wait runs out: a fresh
// model at each look, fed everything the door sent.
std::unique_ptr<CallerScreen> ScreenWhen(CallerLine& line, Charset charset,
                                         const std::function<bool(const CallerScreen&)>& ready,
                                         const std::string& before = std::string()) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    auto screen = std::make_unique<CallerScreen>(charset);
    line.Render(*screen, before);
    if (ready(*screen) || std::chrono::steady_clock::now() >= until) return screen;
    SleepMs(20);
  }
}

bool Shows(const CallerScreen& screen, const std::string& text) {
  for (const std::string& row : screen.Rows())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

std::string CursorRowText(const CallerScreen& screen) {
  return screen.Row(screen.CursorRow());
}

// Terminals send DEL for Backspace; the door's echo must move their cursor back.
TEST(CallerScreen, BackspaceErasesAndAccentsArrive) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ALICE ONE")));
  Node alice(board, 1);
  ASSERT_TRUE(alice.Start());
  ASSERT_TRUE(alice.WaitGreeting()) << alice.Line.Text();
  alice.Type("abc\x7f\x7f" "d");
  auto screen = ScreenWhen(alice.Line, Charset::Pc, [](const CallerScreen& s) {
    return CursorRowText(s).find('d') != std::string::npos;
  });
  EXPECT_EQ(CursorRowText(*screen), "ad") << screen->Dump();
  EXPECT_EQ(screen->CursorColumn(), 3) << screen->Dump();

  // On a pseudo-terminal no modem brings noise: the PC's letters come through.
  alice.Type("\x7f\x7f\r");
  alice.Type("sm\x94rg\x86sbord caf\x82!");
  screen = ScreenWhen(alice.Line, Charset::Pc, [](const CallerScreen& s) {
    return CursorRowText(s).find('!') != std::string::npos;
  });
  EXPECT_EQ(CursorRowText(*screen), "sm\u00F6rg\u00E5sbord caf\u00E9!") << screen->Dump();
  alice.Type("\r");
  EXPECT_EQ(alice.Quit(), 0);
}

// A caller's terminal keeps its cursor where it was when the screen is cleared.
TEST(CallerScreen, TheGreetingStartsAtTheTop) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ALICE ONE")));
  Node alice(board, 1);
  ASSERT_TRUE(alice.Start());
  ASSERT_TRUE(alice.WaitGreeting()) << alice.Line.Text();
  std::string before;
  for (int i = 0; i < 12; ++i) before += "the board's menu, line " + std::to_string(i) + "\r\n";
  auto screen = ScreenWhen(
      alice.Line, Charset::Pc,
      [](const CallerScreen& s) { return Shows(s, "Please type /? and return for help."); },
      before);
  EXPECT_EQ(screen->Row(1).rfind("Welcome to TOLVEX v", 0), 0u) << screen->Dump();
  EXPECT_FALSE(Shows(*screen, "the board's menu")) << screen->Dump();
  EXPECT_EQ(alice.Quit(), 0);
}

// The who list's frame, drawn by a terminal in UTF-8 and by one in the PC's own set.
TEST(CallerScreen, BoxCharactersAreBoxes) {
  for (Charset charset : {Charset::Utf8, Charset::Pc}) {
    SCOPED_TRACE(charset == Charset::Utf8 ? "UTF-8 terminal" : "PC terminal");
    TestBoard board;
    ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ALICE ONE")));
    NodeOptions options;
    if (charset == Charset::Utf8) options.Env = {{"TOLVEX_CHARSET", "utf-8"}};
    Node alice(board, 1, options);
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(alice.WaitGreeting()) << alice.Line.Text();
    alice.Type("/w\r");
    auto screen = ScreenWhen(alice.Line, charset, [](const CallerScreen& s) {
      return Shows(s, "\u2558");  // the bottom left corner
    });
    int top = 0, row = 0, bottom = 0;
    for (int r = 1; r <= 25; ++r) {
      const std::string text = screen->Row(r);
      if (text.rfind("\u250CLN\u252C\u2500NAME", 0) == 0) top = r;
      if (text.rfind("\u2502" "01\u2502ALICE ONE", 0) == 0) row = r;
      if (text.rfind("\u2558\u2550\u2550\u2567", 0) == 0) bottom = r;
    }
    EXPECT_GT(top, 0) << screen->Dump();
    EXPECT_GT(row, top) << screen->Dump();
    EXPECT_GT(bottom, row) << screen->Dump();
    if (top > 0 && bottom > 0) {
      const std::string topRow = screen->Row(top), bottomRow = screen->Row(bottom);
      EXPECT_EQ(topRow.substr(topRow.size() - 3), "\u2510") << screen->Dump();
      EXPECT_EQ(bottomRow.substr(bottomRow.size() - 3), "\u255B") << screen->Dump();
    }
    EXPECT_EQ(alice.Quit(), 0);
  }
}

}  // namespace
}  // namespace tvx::e2e
