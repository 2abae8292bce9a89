// CONFIG.RA: the few fields of the BBS's configuration the door uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct RaConfigRecord {
  static constexpr size_t kSize = 3186;
  static constexpr size_t kTextFilesPathAt = 812;
  // Decoded: a prefix, "" or ending in "/"; encoded as it stands.
  std::string TextFilesPath;
  std::string SysopName;
  std::string LogFileName;
  uint8_t HideSysop = 0;
  uint8_t LogStyle = 0;

  static RaConfigRecord Decode(const uint8_t* data);
  // kSize bytes: the door's fields, every other byte zero.
  std::vector<uint8_t> Encode() const;
};

}  // namespace tvx
