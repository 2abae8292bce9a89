// Model of the 80x25 PC text screen: what the sysop sees and what tests look at.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

struct ScreenCell {
  uint8_t Char = ' ';
  uint8_t Attr = 7;
};

class PcScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  PcScreen();
  // Console window, 1-based inclusive, as the CRT unit's Window.
  void SetWindow(int left, int top, int right, int bottom);
  void ClearWindow();  // in the current attribute, cursor to the window's top left
  void ClearToLineEnd();
  // Teletype output: wrap at the window's right edge, scroll inside it, CR, LF,
  // BS moving left without erasing, BEL counted as a beep.
  void Write(uint8_t ch);
  void Write(const std::string& text);
  // Cursor relative to the window, 1-based, as GotoXY/WhereX/WhereY.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }
  // Stores cells straight into the screen (rows 24-25), cursor untouched, no wrap.
  void VideoWrite(int col, int row, uint8_t attr, const std::string& text);

  const ScreenCell& Cell(int col, int row) const;  // 1-based
  std::string RowText(int row) const;              // 80 characters
  int Beeps() const { return beeps_; }
  int CursorColumn() const { return curX_; }  // absolute, 1-based
  int CursorRow() const { return curY_; }
  int WindowBottom() const { return winBottom_; }
  // Bumped at every change, so a renderer can skip unchanged frames.
  uint64_t Version() const { return version_; }

 private:
  void ScrollUp();
  // Row y (1-based) of the screen; rows are kept by index, so that a scroll of the
  // whole width moves indices, not cells.
  ScreenCell* Row(int y) { return cells_[rowAt_[y - 1]]; }
  const ScreenCell* Row(int y) const { return cells_[rowAt_[y - 1]]; }
  ScreenCell cells_[kRows][kColumns];
  uint8_t rowAt_[kRows];
  int winLeft_ = 1, winTop_ = 1, winRight_ = kColumns, winBottom_ = kRows;
  int curX_ = 1, curY_ = 1;
  uint8_t attr_ = 7;
  int beeps_ = 0;
  uint64_t version_ = 0;
};

}  // namespace tvx
