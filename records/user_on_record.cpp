/*
 * Converts one line's record between bytes and fields, and names its status. Both directions share
 * the offsets below, so a layout change belongs there. Numbers pass through unchecked; only
 * StatusName deals with unknown values.
 */
#include "records/user_on_record.h"

#include "records/pascal_text.h"

namespace tvx {

namespace {
constexpr size_t kNameAt = 0, kNameMax = 35;
constexpr size_t kLineAt = 36, kBaudAt = 37;
constexpr size_t kCityAt = 39, kCityMax = 25;
constexpr size_t kDoNotDisturbAt = 65, kStatusAt = 66;
}  // namespace

UserOnRecord UserOnRecord::Decode(const uint8_t* data) {
  UserOnRecord record;
  record.Name = GetPascalText(data + kNameAt, kNameMax);
  record.Line = data[kLineAt];
  record.Baud = GetWord(data + kBaudAt);
  record.City = GetPascalText(data + kCityAt, kCityMax);
  record.DoNotDisturb = data[kDoNotDisturbAt];
  record.Status = data[kStatusAt];
  return record;
}

std::array<uint8_t, UserOnRecord::kSize> UserOnRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  PutPascalText(bytes.data() + kNameAt, kNameMax, Name);
  bytes[kLineAt] = Line;
  PutWord(bytes.data() + kBaudAt, Baud);
  PutPascalText(bytes.data() + kCityAt, kCityMax, City);
  bytes[kDoNotDisturbAt] = DoNotDisturb;
  bytes[kStatusAt] = Status;
  return bytes;
}

std::string StatusName(uint8_t status) {
  // Indexed by the status value, so the order matters: 3 gives "In Door", and 6 is past the end.
  static const char* const kNames[] = {"Browsing", "UL/DL files", "Rd/Pst Msgs",
                                       "In Door",  "Cht Sysop",   "Ans Quest"};
  if (status < sizeof kNames / sizeof kNames[0]) return kNames[status];
  return "Unknown";
}

}  // namespace tvx
