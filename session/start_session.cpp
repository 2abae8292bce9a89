// Start-up: the settings read, registration, greeting.
#include "commands/channel_history_view.h"
#include "commands/topics.h"
#include "doorio/terminal_forms.h"
#include "exchange/exchange_type.h"
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "platform/tick_clock.h"
#include "records/node_message.h"
#include "session/door.h"
#include "session/error_reports.h"
#include "sysop/multitasker.h"
#include "sysop/status_line.h"

namespace tvx {

namespace {
const char kGreetingCredit[] = " - real-time chat between the nodes of your board";
}  // namespace

void Door::StartSession() {
  schedule_.Start(platform_.Clock.TickCount());
  editor_.InputLine.clear();
  chat_.SetNoiseFilter(true);
  settings_.Node.RaDirectory = RaDirectoryOf(environment_);
  exchange_.ClearIgnoredLines();
  settings_.MultitaskerKind = DetectMultitasker(ProbeMultitasker(environment_.Common));
  screen_.ClearWindow();
  io_.TextColour = 7;
  io_.LocalLine("TOLVEX ver " + versionText_ + " - multi-node chat door for bulletin boards");
  io_.LocalLine("Written by the TOLVEX developers");
  io_.LocalLine(kBuildStamp);
  io_.LocalLine("");
  settings_.CallerOnStdio = platform_.CallerOnConsole;
  settings_.Commands.VersionText = versionText_;
  ReadSessionSettings(settings_, args_, environment_, io_);
  OpenCommonMemory();
  member_.HoldRunLock();
  CheckExchangeType();
  OpenBoardLog();
  // Read before the node is in the chat: every line said after comes by delivery.
  const std::vector<HistoryLine> history = exchange_.ChannelHistory(kFirstChannel);
  member_.RegisterInChat();
  member_.LoadChannelFile();
  member_.RegisterOnBoard();
  if (!settings_.Modes.LocalMode) {
    if (!io_.OpenFossil(settings_.Modes.FossilPort)) {
      const std::string why = io_.FossilFailureText();
      FatalError("Error Initialising Fossil" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    io_.FossilInit(settings_.Modes.FossilPort, BaudCode(settings_.ExitInfo.Baud()));
    io_.LearnCharset();
  }
  exchange_.ClearHeldMessages();
  WriteLogLine('#', settings_.Node.CallerName + " logged onto the chat server");
  io_.ClearScreen();
  screen_.SetWindow(1, 1, 80, 23);
  if (!IsSysop()) member_.AnnounceEntering();
  if (!settings_.Node.CommandLineLogon) BlankStatusRows(screen_);
  tables_.ReloadNodeTables();
  Greet();
  ShowChannelHistory(io_, exchange_, history);
  editor_.CallerTyping = false;
  // Callers below the level take a snapshot too: otherwise the first look would
  // announce everybody already on the board as a fresh logon.
  logons_.SetShowLogons(true);
  logons_.TakeLogonSnapshot();
  if (UpperCase(settings_.Node.CallerName) == "BARNABY QUELCH") {
    io_.PrintLine("No one wants to chat with you Barnaby...");
    LeaveChat();
  }
}

void Door::Greet() {
  greeted_ = true;
  int others = tables_.OthersInChat();
  io_.PrintLine("Welcome to TOLVEX v" + versionText_ + kGreetingCredit);
  io_.PrintLine("You are on node " + settings_.Node.NodeText);
  if (others <= 0)
    io_.PrintLine("You are the only one in chat at the moment use /s to call someone in");
  else
    io_.PrintLine(std::string("There ") + (others == 1 ? "is" : "are") + " [" + NumText(others) +
                  "] " + (others == 1 ? "user" : "users") + " in chat at the moment");
  io_.PrintLine("Please type /? and return for help.");
  ShowChannelTopic(io_, settings_.Node.ChatDirectory, tables_.OwnChat().Channel);
}

void Door::CheckExchangeType() {
  if (!ExchangeTypeKnown(settings_.Config.ExchangeType)) {
    io_.PrintLine("FATAL ERROR");
    io_.PrintLine("DDE Type not supported");
    FatalError("DDE Type not supported");
  }
  member_.OpenExchange();
}

// The log's name comes from CONFIG.RA, so this has to follow the reading of the settings.
// StartSession calls it before registering, so a log that cannot be opened stops the start before
// the node appears in the chat.
void Door::OpenBoardLog() {
  ShowProgress(io_, "Opening RA Log");
  if (!log_.Open(settings_.RaConfig.LogFileName))
    RunTimeError(kDosPathNotFound, ErrorAddress(kSegSession, 0x0130), log_.FailureText());
}

}  // namespace tvx
