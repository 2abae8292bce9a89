// Asking an ANSI terminal how it draws UTF-8: one box-drawing character in UTF-8 between
// two cursor-position questions. One column (two for a terminal that draws it wide) is a
// terminal that reads UTF-8; three are a terminal that draws each byte as a PC glyph.
// Bytes in and out with no I/O.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

enum class ProbedCharset { Unknown, Utf8, Pc };

struct CursorReport {
  int Row = 0, Column = 0;
};

// The question, with the cursor put back and the glyph wiped whatever the answer: all of
// it can go at once, as the terminal answers where it reads the question.
std::string CharsetProbeText();
// What the two answers (in order) tell.
ProbedCharset CharsetFromReports(const std::vector<CursorReport>& reports);

// Takes cursor-position reports (ESC [ row ; column R) out of what a caller's terminal
// sends; everything else passes as it came.
class CursorReportFilter {
 public:
  void Feed(uint8_t in, std::string& passed);
  // The start of a report that nothing has completed (an Esc key, say): passed after all.
  void Release(std::string& passed);
  bool Holding() const { return !held_.empty(); }
  const std::vector<CursorReport>& Reports() const { return reports_; }

 private:
  std::string held_;
  int numbers_[2] = {0, 0};
  int field_ = 0;
  std::vector<CursorReport> reports_;
};

}  // namespace tvx
