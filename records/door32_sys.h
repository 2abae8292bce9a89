// DOOR32.SYS: the drop file of today's boards, eleven text lines.
#pragma once
#include <cstdint>
#include <string>

#include "records/exit_info.h"

namespace tvx {

struct Door32Info {
  int CommType = 0;  // 0 local, 1 serial, 2 telnet
  int Handle = -1;   // the caller's descriptor; 0 or below: standard input and output
  uint32_t Baud = 0;
  std::string BbsName;
  int32_t UserRecord = 0;  // the caller's place in the BBS's user file
  std::string RealName, Alias;
  uint16_t Security = 0;
  int32_t MinutesLeft = 0;
  int Emulation = 0;  // 0 plain, 1 ANSI, 2 AVATAR; anything else is taken as ANSI
  int Node = 0;       // 0 when missing or outside 1-99
  int Lines = 0;      // how many of the eleven the file had

  // The alias when the board gives one, else the real name; trimmed, cut to 35, in the
  // PC's set (a board that writes it in UTF-8: the nearest letters, Łukasz as Lukasz).
  std::string CallerName() const;
  bool Ansi() const { return Emulation != 0 && Emulation != 2; }
  bool Avatar() const { return Emulation == 2; }
  // An EXITINFO.BBS record holding what the file gives (baud, name, security, time
  // left, terminal), everything else zero: the session and the status line read it.
  ExitInfoRecord AsExitInfo() const;
  // The eleven lines, each ended by CR LF, as a board writes them.
  std::string Encode() const;
};

// Missing lines, junk in a number and a file of LF-only lines give sound defaults:
// a number that does not read is 0 (the handle -1).
Door32Info ParseDoor32(const std::string& text);

// The line TOLVEX_FOSSIL would name for the caller the file describes: "" for a
// local session, "stdio" for a handle of 0 or below, "fd:N" for a serial line and
// "telnet-handed:N" for a socket whose telnet start the board has made. Comm type 0 is
// "stdio" too when callerOnStdio: some boards write it for a caller they run the door
// for on standard input and output.
std::string Door32LineSpec(const Door32Info& info, bool callerOnStdio = false);
// DOOR32.SYS in dir (the node's drop-file directory, "" for the current one, else
// ending in "/") in any case, when neither EXITINFO.BBS nor DORINFO1.DEF is there;
// false when it is not the drop file.
bool ReadDoor32File(const std::string& dir, Door32Info& info);

}  // namespace tvx
