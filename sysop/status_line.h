// The sysop's two status rows: five pages of facts about the caller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

class PcScreen;

// What the status pages show, taken from the drop file at start-up.
struct StatusFacts {
  std::string CallerName, Location, DataPhone, VoicePhone, LastTime, LastDate, FirstDate;
  std::string LastCaller, Handle, NodeText;
  uint16_t Baud = 0;
  int32_t TotalCalls = 0;
  uint16_t Security = 0, TimesCalled = 0, Uploads = 0, Downloads = 0, UploadK = 0, DownloadK = 0,
           MsgsPosted = 0, HighRead = 0, NetmailCredit = 0;
  bool AnsiMode = false, AvatarMode = false;
  int16_t MinutesLeft = 0;
  std::string MultitaskerTag;  // empty for none
};

struct StatusPiece {
  int Column, Row;
  std::string Text;
};

constexpr uint8_t kStatusAttr = 0x70;  // black on light grey

// The pieces of a page, in the order they are written.
std::vector<StatusPiece> StatusPagePieces(int page, const StatusFacts& facts);
uint8_t VideoAttr(int fg, int bg);
void VideoWrite(PcScreen& screen, int col, int row, int fg, int bg, const std::string& text);
// Rows 24 and 25 as 80 blanks each in the status colours.
void BlankStatusRows(PcScreen& screen);
void DrawStatusPage(PcScreen& screen, int page, const StatusFacts& facts);

}  // namespace tvx
