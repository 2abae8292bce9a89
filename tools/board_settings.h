// A board's configuration as readable settings: `key = value` lines, the fields of
// TXCONFIG.CFG and of CONFIG.RA that the door reads.
#pragma once
#include <string>
#include <vector>

#include "tools/board_writer.h"

namespace tvx {

struct BoardSettings {
  ChatConfig Chat;
  RaConfigRecord Ra;
};

// The keys, in the order they are printed.
std::vector<std::string> SettingKeys();

// Sets one key from its text; false with a reason naming the key when the key is
// unknown or the value out of range (settings then unchanged).
bool ApplySetting(const std::string& key, const std::string& value, BoardSettings& settings,
                  std::string& error);

// Reads `key = value` lines; blank lines and lines starting with # are skipped. All or
// nothing: on bad lines, false with a reason for each (one line each, naming the line
// and the key).
bool ParseSettingsText(const std::string& text, BoardSettings& settings, std::string& error);

// Every key, one line each, in the form ParseSettingsText reads.
std::string PrintSettingsText(const BoardSettings& settings);

// The settings as the door reads them from the two records.
BoardSettings SettingsFromRecords(const uint8_t* txConfig, const uint8_t* raConfig);

}  // namespace tvx
