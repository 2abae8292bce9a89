/*
 * Packs one said line into a fixed 123-byte record and back: date, time and node words at 0, 2 and
 * 4, then the name at 6 and the text at 42, each behind its length byte.
 */
#include "records/history_line.h"

#include "records/pascal_text.h"

namespace tvx {

namespace {
constexpr size_t kNameMax = 35;
constexpr size_t kTextMax = 80;
constexpr size_t kNameAt = 6;
constexpr size_t kTextAt = kNameAt + 1 + kNameMax;
static_assert(kTextAt + 1 + kTextMax == HistoryLine::kSize, "record size");
}  // namespace

HistoryLine HistoryLine::Decode(const uint8_t* data) {
  HistoryLine line;
  line.DosDate = GetWord(data);
  line.DosTime = GetWord(data + 2);
  line.FromNode = GetWord(data + 4);
  line.FromName = GetPascalText(data + kNameAt, kNameMax);
  line.Text = GetPascalText(data + kTextAt, kTextMax);
  return line;
}

std::array<uint8_t, HistoryLine::kSize> HistoryLine::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  PutWord(bytes.data(), DosDate);
  PutWord(bytes.data() + 2, DosTime);
  PutWord(bytes.data() + 4, FromNode);
  PutPascalText(bytes.data() + kNameAt, kNameMax, FromName);
  PutPascalText(bytes.data() + kTextAt, kTextMax, Text);
  return bytes;
}

void HistoryLine::SetTime(const std::tm& t) {
  // DOS counts years from 1980 in seven bits, so earlier ones become 0. 17 July 1991 gives 11 << 9
  // | 7 << 5 | 17 = 5873.
  const int year = t.tm_year + 1900 < 1980 ? 0 : t.tm_year + 1900 - 1980;
  DosDate = static_cast<uint16_t>(((year & 0x7f) << 9) | (((t.tm_mon + 1) & 0x0f) << 5) |
                                  (t.tm_mday & 0x1f));
  // Seconds are halved to fit five bits, so 12:34:57 is kept as 12:34:56.
  DosTime = static_cast<uint16_t>(((t.tm_hour & 0x1f) << 11) | ((t.tm_min & 0x3f) << 5) |
                                  ((t.tm_sec / 2) & 0x1f));
}

}  // namespace tvx
