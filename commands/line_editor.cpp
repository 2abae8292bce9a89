#include "commands/line_editor.h"

#include "doorio/door_io.h"
#include "platform/text_utils.h"

namespace tvx {

namespace {
constexpr uint8_t kNul = 0, kBs = 8, kLf = 10, kCr = 13, kDel = 127;

// Terminals send DEL for Backspace, but only BS moves their cursor back.
std::string EchoOf(uint8_t ch) {
  return std::string(1, static_cast<char>(ch == kDel ? kBs : ch));
}
}  // namespace

bool KeptOutOfLine(uint8_t ch) {
  return ch == 6 || ch == 7 || ch == 11 || ch == 24;
}

bool PassesNoiseFilter(uint8_t ch, LineNoise noise) {
  if (ch >= 8 && ch <= 128) return true;
  if (ch < 8) return false;
  // Above 128 a modem's bytes are mostly noise; elsewhere they are the PC's letters
  // and symbols, and a decoded key is always a character the caller typed.
  switch (noise) {
    case LineNoise::Modem: return false;
    case LineNoise::None: return ch <= 254;
    case LineNoise::Decoded: return true;
  }
  return false;
}

LineEditor::LineEditor(DoorIo& io, LineTaker& taker, const CallerChatState& chat,
                       const CommandSettings& settings)
    : io_(io), taker_(taker), chat_(chat), settings_(settings) {}

void LineEditor::OnRemoteChar(uint8_t ch) {
  std::string keys;
  escapes_.Feed(ch, keys);
  for (char key : keys) TakeRemoteKey(static_cast<uint8_t>(key));
}

void LineEditor::OnRemoteTimeout() {
  std::string keys;
  escapes_.Timeout(keys);
  for (char key : keys) TakeRemoteKey(static_cast<uint8_t>(key));
}

void LineEditor::TakeRemoteKey(uint8_t ch) {
  // Telnet ends each Enter with CR LF or CR NUL: that second byte is no typing.
  const bool enterTail = crLast_ && (ch == kLf || ch == kNul);
  crLast_ = ch == kCr;
  // Raw clients (nc, socat) end their lines with LF alone.
  if (ch == kLf && !enterTail && io_.Line().LoneLfEndsLine()) ch = kCr;
  if (chat_.InYak()) {
    if (!enterTail) taker_.TakeYakKey(ch);
    return;
  }
  // Only a byte that edits the line counts as typing: one that edits nothing (a
  // dropped byte, a LF, the tail of an Enter the board read) on an empty line would
  // hold incoming lines back until the caller's next key.
  if (chat_.NoiseFilterOn() && !PassesNoiseFilter(ch, io_.Line().Noise())) return;
  if (ch != kCr) io_.PrintText(EchoOf(ch));
  if (ch == kCr && !io_.AnsiMode() && !io_.AvatarMode()) io_.PrintText("\n");
  if (enterTail || ch == kLf || KeptOutOfLine(ch)) return;
  CallerTyping = true;
  EditLine(ch);
}

void LineEditor::OnLocalChar(uint8_t ch) {
  if (chat_.InYak()) {
    CallerTyping = true;
    if (!KeptOutOfLine(ch)) taker_.TakeYakKey(ch);
    return;
  }
  if (ch != kCr) io_.PrintText(EchoOf(ch));
  CallerTyping = true;
  if (ch == kCr && !io_.AnsiMode() && !io_.AvatarMode()) io_.PrintText("\n");
  if (!KeptOutOfLine(ch)) EditLine(ch);
}

void LineEditor::EditLine(uint8_t ch) {
  if (ch == kLf) return;
  bool erase = ch == kBs || ch == kDel;
  if (ch != kCr && !erase && InputLine.size() < kMaxText) InputLine += static_cast<char>(ch);
  if (erase && !InputLine.empty()) {
    InputLine.pop_back();
    io_.PrintText(" \b");
  }
  if (InputLine.empty()) CallerTyping = false;
  if (ch == kCr) {
    io_.PrintText("\r\n");
    CallerTyping = false;
    std::string line;
    line.swap(InputLine);
    HandOn(line);
    return;
  }
  if (!erase && InputLine.size() > settings_.LineLength) Wrap();
}

void LineEditor::Wrap() {
  size_t space = InputLine.rfind(' ');
  // No space to break at: the word is broken before the key just typed, so a
  // word longer than the line goes out in line-long pieces.
  size_t cut = space == std::string::npos ? InputLine.size() - 1 : space;
  size_t carryFrom = space == std::string::npos ? cut : space + 1;
  int k = static_cast<int>(InputLine.size() - carryFrom);
  io_.PrintText(RepeatChar('\b', k) + RepeatChar(' ', k) + "\r\n");
  std::string carried = InputLine.substr(carryFrom);
  std::string line = InputLine.substr(0, cut);
  InputLine.clear();
  HandOn(line);
  InputLine = carried;
  io_.PrintText(carried);
  CallerTyping = true;
}

// Enter alone, or a wrap at a leading space, leaves nothing to hand on.
void LineEditor::HandOn(const std::string& line) {
  if (!line.empty()) taker_.TakeLine(line);
}

void LineEditor::ClearLine() {
  InputLine.clear();
  CallerTyping = false;
}

}  // namespace tvx
