// The sysop's status rows 24 and 25: page pieces and direct video writes.
#include "sysop/status_line.h"

#include "platform/pc_screen.h"
#include "platform/text_utils.h"

namespace tvx {

// Turns a caller's facts into text pieces at fixed screen positions, then writes them to rows 24
// and 25 in one colour. Building a page touches no screen; drawing walks the pieces in order, so a
// later piece overwrites an earlier one where they overlap. An unknown page number gives no pieces
// and draws nothing.
std::vector<StatusPiece> StatusPagePieces(int page, const StatusFacts& f) {
  std::vector<StatusPiece> pieces;
  auto add = [&pieces](int col, int row, const std::string& text) {
    pieces.push_back(StatusPiece{col, row, CutText(text, kMaxText)});
  };
  switch (page) {
    case 0:
      // A caller with no city is shown without a dangling " of ".
      add(1, 24,
          f.CallerName + (f.Location.empty() ? "" : " of " + f.Location) + " at " +
              NumText(f.Baud));
      add(71, 24, "[Line: " + f.NodeText + "]");
      // The trailing blanks wipe the end of a longer earlier text, as when 100 minutes become 99.
      add(1, 25,
          "Security: " + NumText(f.Security) + " Time: " + NumText(f.MinutesLeft) + " mins" +
              Spaces(13));
      add(72, 25, Spaces(9));
      if (f.AnsiMode) add(58, 25, "[ANSI]");
      if (f.AvatarMode) add(65, 25, "[AVT]");
      if (!f.MultitaskerTag.empty()) add(50, 25, f.MultitaskerTag);
      break;
    case 1:
      add(1, 24, "Voice#: " + f.VoicePhone);
      // Column 25 leaves a voice number 16 characters, columns 9 to 24; this piece overwrites the
      // rest.
      add(25, 24, "Last Call: " + f.LastTime + " on " + f.LastDate + " First Call: " + f.FirstDate);
      add(1, 25, " Data#: " + f.DataPhone);
      add(22, 25, "Times Called: " + NumText(f.TimesCalled));
      break;
    case 2:
      add(1, 24,
          "Uploads: " + NumText(f.UploadK) + "k, " + NumText(f.Uploads) + " files  Downloads: " +
              NumText(f.DownloadK) + "k, " + NumText(f.Downloads) + " files");
      break;
    case 3:
      add(1, 24,
          "Last Caller: " + f.LastCaller + " Total System Calls: " + NumText(f.TotalCalls) +
              " Security: " + NumText(f.Security));
      break;
    case 4:
      add(1, 24, "Msgs Posted: " + NumText(f.MsgsPosted) + " High Read: " + NumText(f.HighRead));
      add(1, 25, "Netmail Credit: " + NumText(f.NetmailCredit) + " Handle: " + f.Handle);
      break;
    default: break;
  }
  return pieces;
}

// Background goes in the high four bits: fg 0 on bg 7 gives 0x70. An fg above 15 would carry into
// the background.
uint8_t VideoAttr(int fg, int bg) {
  return static_cast<uint8_t>((bg * 16 + fg) & 0xFF);
}

void VideoWrite(PcScreen& screen, int col, int row, int fg, int bg, const std::string& text) {
  const std::string cut = CutText(text, 80);
  if (cut.empty()) return;
  // No wrap test here: a piece longer than its row goes on into the next row's cells.
  screen.VideoWrite(col, row, VideoAttr(fg, bg), cut);
}

void BlankStatusRows(PcScreen& screen) {
  VideoWrite(screen, 1, 24, 0, 7, Spaces(80));
  VideoWrite(screen, 1, 25, 0, 7, Spaces(80));
}

// Nothing is cleared first: pages 2 and 3 write row 24 only, so row 25 keeps its old text unless
// BlankStatusRows ran before.
void DrawStatusPage(PcScreen& screen, int page, const StatusFacts& facts) {
  for (const StatusPiece& piece : StatusPagePieces(page, facts))
    VideoWrite(screen, piece.Column, piece.Row, kStatusAttr & 0x0F, kStatusAttr >> 4, piece.Text);
}

}  // namespace tvx
