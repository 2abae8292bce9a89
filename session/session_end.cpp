// Every way a session ends, and the one place it ends: LeaveChat.
#include "platform/shared_file.h"
#include "platform/text_utils.h"
#include "session/door.h"

namespace tvx {

namespace {
const char kGoodbyeCredit[] = " - see you in the chat again soon";
}  // namespace

void Door::LeaveChat() {
  // After a stop a file held for good skips its step rather than hold the ending.
  UnlessStopped([this] {
    if (!IsSysop()) Exchange.BroadcastToChannel("Leaving...");
  });
  Io.TextColour = 9;
  Io.PrintText(std::string("Thankyou for using TOLVEX") + kGoodbyeCredit);
  Io.TextColour = 12;
  Io.PrintText(" .");
  Io.TextColour = 7;
  WaitSeconds(1);
  Io.PrintLine(" .");
  WriteLogLine('#', "User logged off the chat server");
  UnlessStopped([this] {
    if (Tables.BoardLineWritten()) Tables.UnregisterFromBoard();
  });
  UnlessStopped([this] { Tables.UnregisterFromChat(); });
  UnlessStopped([this] {
    // Written back only where it was read: a DOOR32.SYS board has none, and a stop
    // may come before.
    if (!ExitInfoRead) return;
    SharedFile f;
    if (f.Open(DropFile("EXITINFO.BBS"), FileAccess::Write, FileShare::DenyAll) != kDosOk)
      EndProgram(1);
    if (!f.WriteAt(0, ExitInfo.Bytes.data(), ExitInfo.Bytes.size()))
      RunTimeError(kDosWriteFailed, ErrorAddress(kSegSession, 0x0140), f.FailureText());
    f.Close();
  });
  UnlessStopped([this] { Exchange.CloseExchange(); });
  Screen.SetWindow(1, 1, 80, 25);
  Screen.ClearWindow();
  SessionRunning = false;
  if (Io.FossilPresent) Io.CloseFossil();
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
constexpr SessionEnding kLostCarrier{"Lost Carrier", nullptr, "Lost Carrier", "Lost Carrier"};
constexpr SessionEnding kTimeExpired{"Time Expired", nullptr, "Time Expired", "Out of time"};
constexpr SessionEnding kInactivity{nullptr, "Inactivity Timeout", "Time Expired",
                                    "Inactivity Timeout"};
constexpr SessionEnding kExitedBySysop{nullptr, "The SysOp has exited you ...", nullptr,
                                       "SysOp exited user"};
}  // namespace

void Door::EndSession(const SessionEnding& ending) {
  if (ending.LocalLine) Io.LocalLine(ending.LocalLine);
  if (ending.ShownLine) Io.PrintLine(ending.ShownLine);
  if (ending.LogLine) WriteLogLine('+', ending.LogLine);
  UnlessStopped([this, &ending] { Exchange.BroadcastToChannel(ending.ChannelText); });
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
