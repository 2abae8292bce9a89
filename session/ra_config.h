// CONFIG.RA: the few fields of the BBS's configuration the door uses.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

struct RaConfigRecord {
  static constexpr size_t kSize = 3186;
  std::string TextFilesPath;  // a prefix: "" or ending in "/"
  std::string SysopName;
  std::string LogFileName;
  uint8_t HideSysop = 0;
  uint8_t LogStyle = 0;

  static RaConfigRecord Decode(const uint8_t* data);
};

}  // namespace tvx
