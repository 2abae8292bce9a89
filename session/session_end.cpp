// Every way a session ends, and the one place it ends: LeaveChat.
#include "session/door.h"

#include "platform/shared_file.h"
#include "sysop/text_utils.h"

namespace tvx {

namespace {
const char kGoodbyeCredit[] = " - see you in the chat again soon";
}  // namespace

void Door::LeaveChat() {
  if (!IsSysop()) Exchange.BroadcastToChannel("Leaving...");
  Io.TextColour = 9;
  Io.PrintText(std::string("Thankyou for using TOLVEX") + kGoodbyeCredit);
  Io.TextColour = 12;
  Io.PrintText(" .");
  Io.TextColour = 7;
  WaitSeconds(1);
  Io.PrintLine(" .");
  WriteLogLine('#', "User logged off the chat server");
  if (CommandLineLogon) Tables.UnregisterFromBoard();
  Tables.UnregisterFromChat();
  if (!CommandLineLogon) {
    SharedFile f;
    if (f.Open(FindBbsFile("EXITINFO.BBS"), FileAccess::Write, FileShare::DenyAll) != kDosOk) EndProgram(1);
    if (!f.WriteAt(0, ExitInfo.Bytes.data(), ExitInfo.Bytes.size()))
      RunTimeError(kDosWriteFailed, ErrorAddress(kSegSession, 0x0140));
    f.Close();
  }
  Exchange.CloseExchange();
  Screen.SetWindow(1, 1, 80, 25);
  Screen.ClearWindow();
  SessionRunning = false;
  if (Io.FossilPresent) Io.CloseFossil();
}

void Door::LostCarrier() {
  Io.LocalLine("Lost Carrier");
  WriteLogLine('+', "Lost Carrier");
  Exchange.BroadcastToChannel("Lost Carrier");
  LeaveChat();
}

void Door::TimeExpired() {
  Io.LocalLine("Time Expired");
  WriteLogLine('+', "Time Expired");
  Exchange.BroadcastToChannel("Out of time");
  LeaveChat();
}

void Door::InactivityTimeout() {
  Io.PrintLine("Inactivity Timeout");
  WriteLogLine('+', "Time Expired");
  Exchange.BroadcastToChannel("Inactivity Timeout");
  LeaveChat();
}

}  // namespace tvx
