/*
 * Keeps a grid of character and attribute cells and plays teletype output into it. Write puts
 * bytes at a cursor held in screen coordinates and confined to the window, and calls ScrollUp when
 * a line feed or wrap happens on the bottom row. VideoWrite goes by screen position instead,
 * ignoring window and cursor. Both reach cells through the row order in rowAt_.
 */
#include "platform/pc_screen.h"

#include <algorithm>
#include <numeric>

namespace tvx {

PcScreen::PcScreen() {
  // Must stay a permutation, or two screen rows would share the same cells.
  std::iota(std::begin(rowAt_), std::end(rowAt_), 0);
}

void PcScreen::SetWindow(int left, int top, int right, int bottom) {
  left = std::clamp(left, 1, kColumns);
  // Bounded by the clamped left, so a reversed pair shrinks to one column: 70 and 60 give 70 to
  // 70.
  right = std::clamp(right, left, kColumns);
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, top, kRows);
  winLeft_ = left;
  winTop_ = top;
  winRight_ = right;
  winBottom_ = bottom;
  curX_ = winLeft_;
  curY_ = winTop_;
  ++version_;
}

void PcScreen::ClearWindow() {
  for (int y = winTop_; y <= winBottom_; ++y)
    for (int x = winLeft_; x <= winRight_; ++x) Row(y)[x - 1] = ScreenCell{' ', attr_};
  curX_ = winLeft_;
  curY_ = winTop_;
  ++version_;
}

void PcScreen::ClearToLineEnd() {
  for (int x = curX_; x <= winRight_; ++x) Row(curY_)[x - 1] = ScreenCell{' ', attr_};
  ++version_;
}

void PcScreen::ScrollUp() {
  // Rotation moves whole rows, so in a narrower window it would drag along the columns beside it.
  if (winLeft_ == 1 && winRight_ == kColumns) {
    // The top row of the window becomes its new bottom row.
    std::rotate(rowAt_ + winTop_ - 1, rowAt_ + winTop_, rowAt_ + winBottom_);
  } else {
    // Top to bottom, so that each row is read before it is overwritten.
    for (int y = winTop_; y < winBottom_; ++y)
      std::copy(Row(y + 1) + winLeft_ - 1, Row(y + 1) + winRight_, Row(y) + winLeft_ - 1);
  }
  std::fill(Row(winBottom_) + winLeft_ - 1, Row(winBottom_) + winRight_, ScreenCell{' ', attr_});
}

void PcScreen::Write(uint8_t ch) {
  // A window made smaller since the cursor was placed takes the cursor back inside.
  curX_ = std::clamp(curX_, winLeft_, winRight_);
  curY_ = std::clamp(curY_, winTop_, winBottom_);
  switch (ch) {
    case 7: ++beeps_; break;
    case 8:
      if (curX_ > winLeft_) --curX_;
      break;
    case 10:
      if (curY_ < winBottom_)
        ++curY_;
      else
        ScrollUp();
      break;
    case 13: curX_ = winLeft_; break;
    default:
      Row(curY_)[curX_ - 1] = ScreenCell{ch, attr_};
      // Wraps as soon as the last column is filled: on the full screen, a character at column 80,
      // row 25 scrolls at once.
      if (++curX_ > winRight_) {
        curX_ = winLeft_;
        if (curY_ < winBottom_)
          ++curY_;
        else
          ScrollUp();
      }
  }
  ++version_;
}

void PcScreen::Write(const std::string& text) {
  for (char c : text) Write(static_cast<uint8_t>(c));
}

void PcScreen::GotoXY(int x, int y) {
  int ax = winLeft_ + x - 1;
  int ay = winTop_ + y - 1;
  if (ax < winLeft_ || ax > winRight_ || ay < winTop_ || ay > winBottom_) return;
  curX_ = ax;
  curY_ = ay;
  ++version_;
}

int PcScreen::WhereX() const {
  return curX_ - winLeft_ + 1;
}
int PcScreen::WhereY() const {
  return curY_ - winTop_ + 1;
}

void PcScreen::VideoWrite(int col, int row, uint8_t attr, const std::string& text) {
  // Cell after cell from the start position, running on into the next rows like
  // video memory does; nothing past the last cell of the screen is touched.
  long pos = static_cast<long>(row - 1) * kColumns + (col - 1);
  size_t n = std::min<size_t>(text.size(), kColumns);
  for (size_t i = 0; i < n; ++i, ++pos) {
    // Skips rather than stops, as later characters may still land: column -1, row 1 gives -2, so
    // the third one reaches column 1.
    if (pos < 0 || pos >= static_cast<long>(kRows) * kColumns) continue;
    Row(static_cast<int>(pos / kColumns) + 1)[pos % kColumns] =
        ScreenCell{static_cast<uint8_t>(text[i]), attr};
  }
  if (n) ++version_;
}

const ScreenCell& PcScreen::Cell(int col, int row) const {
  static const ScreenCell blank{};
  if (col < 1 || col > kColumns || row < 1 || row > kRows) return blank;
  return Row(row)[col - 1];
}

std::string PcScreen::RowText(int row) const {
  std::string out;
  for (int x = 1; x <= kColumns; ++x) out += static_cast<char>(Cell(x, row).Char);
  return out;
}

}  // namespace tvx
