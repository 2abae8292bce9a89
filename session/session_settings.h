// The session's settings, read once at start-up in one place and handed on to the
// pieces: the node, the caller, how the caller came, the board's configuration.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_settings.h"
#include "doorio/door_modes.h"
#include "exchange/exchange_settings.h"
#include "exchange/node_tables.h"
#include "records/chat_config.h"
#include "records/exit_info.h"
#include "records/ra_config.h"

namespace tvx {

class DoorIo;
struct DoorEnvironment;

struct SessionSettings {
  // The node and its caller, as the exchange between nodes knows them.
  NodeIdentity Node;
  // The caller's line is standard input and output (set before the settings are read):
  // then DOOR32.SYS's comm type 0 is a caller there, not a local session.
  bool CallerOnStdio = false;
  // Where the node's drop files are: "" for the current directory, else ending in "/".
  std::string DropDirectory;
  bool ExitInfoRead = false;  // and so written back at the end
  // How the caller came: the door's I/O and time limits go by it.
  DoorModes Modes;
  ExitInfoRecord ExitInfo;
  ChatConfig Config;
  RaConfigRecord RaConfig;
  uint8_t MultitaskerKind = 0;
  // What the commands and the line editor go by, the caller's security among it (set
  // before the settings are read: VersionText).
  CommandSettings Commands;
  // The exchange's colours and the channel history kept.
  ExchangeSettings Exchange;
};

// The RA variable's directory, ending in "/"; without it the program ends.
std::string RaDirectoryOf(const DoorEnvironment& environment);

// Reads the command line, TXCONFIG.CFG, CONFIG.RA and the drop files in that order, each
// step's progress line on the local screen. A step that fails ends the program
// (ProgramExit); what was read before it stays in `settings`.
void ReadSessionSettings(SessionSettings& settings, const std::vector<std::string>& args,
                         const DoorEnvironment& environment, DoorIo& io);

// TOLVEX_TOPIC_LEVEL: the security level a caller needs to set a channel's topic. Unset is
// every caller; a value that is no level (0-65535) keeps it to the highest.
uint16_t TopicLevelOf(const std::string& text);

// A start-up step's line on the local screen.
void ShowProgress(DoorIo& io, const std::string& text);

}  // namespace tvx
