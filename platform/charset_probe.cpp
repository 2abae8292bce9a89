#include "platform/charset_probe.h"

namespace tvx {

namespace {
constexpr char kEsc = 27;
constexpr size_t kMostReports = 8;
constexpr int kLargestNumber = 9999;
}  // namespace

std::string CharsetProbeText() {
  // Save, ask, U+2500 in UTF-8, ask, restore, wipe what the glyph took, restore.
  return "\x1b"
         "7\x1b[6n\xE2\x94\x80\x1b[6n\x1b"
         "8   \x1b"
         "8";
}

ProbedCharset CharsetFromReports(const std::vector<CursorReport>& reports) {
  if (reports.size() < 2) return ProbedCharset::Unknown;
  const CursorReport& before = reports[0];
  const CursorReport& after = reports[1];
  // Another row: the glyph wrapped at the right margin, which tells nothing.
  if (before.Row != after.Row) return ProbedCharset::Unknown;
  const int moved = after.Column - before.Column;
  if (moved == 1 || moved == 2) return ProbedCharset::Utf8;
  if (moved == 3) return ProbedCharset::Pc;
  return ProbedCharset::Unknown;
}

void CursorReportFilter::Release(std::string& passed) {
  passed += held_;
  held_.clear();
}

void CursorReportFilter::Feed(uint8_t in, std::string& passed) {
  if (held_.empty()) {
    if (in == kEsc) {
      held_ += kEsc;
      numbers_[0] = numbers_[1] = 0;
      field_ = 0;
      return;
    }
    passed += static_cast<char>(in);
    return;
  }
  bool fits = false;
  if (held_.size() == 1) {
    fits = in == '[';
  } else if (in >= '0' && in <= '9') {
    fits = numbers_[field_] < kLargestNumber;
    numbers_[field_] = numbers_[field_] * 10 + (in - '0');
  } else if (in == ';') {
    fits = field_ == 0 && held_.back() != '[';
    field_ = 1;
  } else if (in == 'R') {
    fits = field_ == 1 && held_.back() != ';';
    if (fits) {
      if (reports_.size() < kMostReports) reports_.push_back({numbers_[0], numbers_[1]});
      held_.clear();
      return;
    }
  }
  if (fits) {
    held_ += static_cast<char>(in);
    return;
  }
  // Not a report: what was held is the caller's, and this byte starts afresh.
  Release(passed);
  Feed(in, passed);
}

}  // namespace tvx
