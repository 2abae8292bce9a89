// Looks at a board on disk: the facts its checks are made from.
#pragma once
#include <string>

#include "tools/board_checks.h"

namespace tvx {

// raDirectory ends in "/". Reads only; the lock test makes and removes a scratch file.
BoardFacts GatherBoardFacts(const std::string& raDirectory);

// The facts of settings about to be written: their directories and log as they are now.
BoardFacts SettingsFacts(const BoardSettings& settings);

// The three configuration files of a board, as the door finds them in its RA directory.
std::string TxConfigPath(const std::string& raDirectory);
std::string RaConfigPath(const std::string& raDirectory);
std::string ChannelPath(const std::string& raDirectory);

}  // namespace tvx
