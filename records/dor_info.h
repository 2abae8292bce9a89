// DORINFO1.DEF: twelve text lines; the door reads only the fourth, the caller's COM port.
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

struct DorInfo {
  std::string BbsName, SysopFirstName, SysopLastName;
  int ComNumber = 1;  // line 4: "COM1"; 0 for a local caller
  std::string BaudLine = "2400 BAUD,N,8,1";
  int Networked = 0;
  std::string FirstName, LastName, Location;
  int Graphics = 1;  // 0 plain, 1 ANSI
  int Security = 100;
  int MinutesLeft = 60;

  // The lines, each ended by CR LF, as a board writes them.
  std::string Encode() const;
};

// The port line of a file's text: its fourth line, or the last of a shorter file.
std::string DorInfoPortLine(const std::string& text);
// "COM2" gives 1; no number gives port 0 (COM1).
uint8_t FossilPortFromDorInfo(const std::string& fourthLine);

}  // namespace tvx
