// Every way a session ends, and the one place it ends: LeaveChat.
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "records/board_file_names.h"
#include "session/door.h"

namespace tvx {

namespace {
const char kGoodbyeCredit[] = " - see you in the chat again soon";
}  // namespace

void Door::LeaveChat() {
  // After a stop a file held for good skips its step rather than hold the ending.
  UnlessStopped([this] {
    if (!IsSysop()) member_.AnnounceLeaving();
  });
  io_.TextColour = 9;
  io_.PrintText(std::string("Thankyou for using TOLVEX") + kGoodbyeCredit);
  io_.TextColour = 12;
  io_.PrintText(" .");
  io_.TextColour = 7;
  WaitSeconds(1);
  io_.PrintLine(" .");
  WriteLogLine('#', "User logged off the chat server");
  UnlessStopped([this] { member_.UnregisterFromBoard(); });
  UnlessStopped([this] { member_.UnregisterFromChat(); });
  UnlessStopped([this] {
    // Written back only where it was read: a DOOR32.SYS board has none, and a stop
    // may come before.
    if (!settings_.ExitInfoRead) return;
    SharedFile f;
    if (f.Open(ExitInfoFile(settings_.DropDirectory), FileAccess::Write, FileShare::DenyAll) !=
        kDosOk)
      EndProgram(1);
    if (!f.WriteAt(0, settings_.ExitInfo.Bytes.data(), settings_.ExitInfo.Bytes.size()))
      RunTimeError(kDosWriteFailed, ErrorAddress(kSegSession, 0x0140), f.FailureText());
    f.Close();
  });
  UnlessStopped([this] { member_.CloseExchange(); });
  // Only a node that died leaves its run file: the others would take a node that comes
  // on this number next, and keeps none, for the dead.
  member_.EndRunLock();
  screen_.SetWindow(1, 1, 80, 25);
  screen_.ClearWindow();
  limits_.SessionRunning = false;
  if (io_.FossilPresent) io_.CloseFossil();
}

// How each ending announces itself before LeaveChat, in this order: a line on the
// local screen only, a line shown to both sides, the log line, what the channel hears.
struct SessionEnding {
  const char* LocalLine;
  const char* ShownLine;
  const char* LogLine;
  const char* ChannelText;
};

namespace {
constexpr SessionEnding kLostCarrier{"Lost Carrier", nullptr, "Lost Carrier", kLostCarrierLine};
constexpr SessionEnding kTimeExpired{"Time Expired", nullptr, "Time Expired", kOutOfTimeLine};
constexpr SessionEnding kInactivity{nullptr, "Inactivity Timeout", "Time Expired", kInactivityLine};
constexpr SessionEnding kExitedBySysop{nullptr, "The SysOp has exited you ...", nullptr,
                                       kExitedBySysopLine};
}  // namespace

void Door::EndSession(const SessionEnding& ending) {
  if (ending.LocalLine) io_.LocalLine(ending.LocalLine);
  if (ending.ShownLine) io_.PrintLine(ending.ShownLine);
  if (ending.LogLine) WriteLogLine('+', ending.LogLine);
  UnlessStopped([this, &ending] { exchange_.BroadcastToChannel(ending.ChannelText); });
  LeaveChat();
}

void Door::LostCarrier() {
  EndSession(kLostCarrier);
}
void Door::TimeExpired() {
  EndSession(kTimeExpired);
}
void Door::InactivityTimeout() {
  EndSession(kInactivity);
}
void Door::ExitUser() {
  EndSession(kExitedBySysop);
}

}  // namespace tvx
