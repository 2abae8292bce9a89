#include "records/ra_config.h"

#include "platform/shared_file.h"
#include "records/pascal_text.h"

namespace tvx {

namespace {
// Texts whose room the door's own records do not bound: written inside the field up to
// the next field used.
constexpr size_t kPathTextMax = 79;
}  // namespace

RaConfigRecord RaConfigRecord::Decode(const uint8_t* d) {
  RaConfigRecord r;
  r.TextFilesPath = DirectoryPrefix(OpenText(d, kSize, kTextFilesPathAt));
  r.SysopName = GetPascalText(d + 1374, 35);
  r.LogFileName = DosPath(GetPascalText(d + 1410, 79));
  r.HideSysop = d[1490];
  r.LogStyle = d[1547];
  return r;
}

std::vector<uint8_t> RaConfigRecord::Encode() const {
  std::vector<uint8_t> b(kSize, 0);
  PutPascalText(&b[kTextFilesPathAt], kPathTextMax, TextFilesPath);
  PutPascalText(&b[1374], 35, SysopName);
  PutPascalText(&b[1410], kPathTextMax, LogFileName);
  b[1490] = HideSysop;
  b[1547] = LogStyle;
  return b;
}

}  // namespace tvx
