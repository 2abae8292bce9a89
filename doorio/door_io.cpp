/*
 * Carries the door's output to both the caller's line and the sysop's screen model, and reads keys
 * from either side. Text goes through one routine that first applies a changed colour, then writes
 * the local copy, then converts the caller's copy to AVATAR, ANSI or plain form. Nested prints
 * share a depth counter, and the line is flushed when the outermost ends. OpenFossil sets the flag
 * that later calls test before using the line, so it must run before the caller can be reached.
 * Once the carrier is gone, text prints do nothing and a key wait returns 0.
 */
#include "doorio/door_io.h"

#include <algorithm>

#include "doorio/foreign_text.h"
#include "doorio/terminal_forms.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "platform/pc_screen.h"
#include "platform/signals.h"
#include "platform/wait_input.h"

namespace tvx {

namespace {
constexpr uint8_t kBel = 7, kCr = 13, kLf = 10, kFormFeed = 12, kEsc = 27;
constexpr uint8_t kAvatarLead = 0x16, kAvatarRepeat = 0x19;
}  // namespace

DoorIo::PrintScope::PrintScope(DoorIo& io) : io_(io) {
  ++io_.printDepth_;
}

// Only the step from 1 to 0 flushes. PrintLine holds depth 1 while its text, CR and LF each go to
// 2 and back, so the three leave together.
DoorIo::PrintScope::~PrintScope() {
  if (--io_.printDepth_ == 0 && io_.FossilPresent) io_.line_.Flush();
}

DoorIo::DoorIo(FossilDriver& line, PcScreen& screen, Console& console, const DoorModes& modes)
    : line_(line),
      screen_(screen),
      console_(console),
      modes_(modes),
      localShown_(console.Shown()) {}

// Both buffers are purged whatever Activate returned, so bytes from before the session are not
// taken for its keys or output.
bool DoorIo::OpenFossil(int port) {
  FossilPresent = line_.Activate(port);
  line_.PurgeOutput();
  line_.PurgeInput();
  return FossilPresent;
}

std::string DoorIo::FossilFailureText() const {
  return line_.FailureText();
}

void DoorIo::FossilInit(int, int code) {
  line_.Init(code);
}

void DoorIo::LearnCharset() {
  // An AVATAR terminal is not asked: its answer to an ANSI question is not known.
  if (!modes_.LocalMode && FossilPresent) line_.LearnCharset(modes_.AnsiMode && !modes_.AvatarMode);
}

void DoorIo::CloseFossil() {
  if (!modes_.LocalMode && FossilPresent) line_.Deactivate();
}

// A local session, or one without a driver, has no carrier to lose and counts as connected, so
// loops that test this keep running.
bool DoorIo::CarrierPresent() {
  if (modes_.LocalMode || !FossilPresent) return true;
  return line_.Carrier();
}

bool DoorIo::RemoteCharWaiting() {
  if (!CarrierPresent()) return false;
  if (modes_.LocalMode || !FossilPresent) return false;
  return line_.CharWaiting();
}

uint8_t DoorIo::FossilReceive() {
  // A prompt held in a batch must be out before its answer is waited for.
  if (FossilPresent && !line_.CharWaiting()) line_.Flush();
  return line_.Receive();
}

void DoorIo::FossilPurgeOutput() {
  line_.PurgeOutput();
}

// formTold_ starts at -1, which matches neither form, so the first send tells the line in any
// case; after that only a change of mode does.
void DoorIo::TellLineTheForm() {
  const int form = modes_.AvatarMode ? 1 : 0;
  if (form == formTold_) return;
  line_.ReadsAvatar(modes_.AvatarMode);
  formTold_ = form;
}

void DoorIo::FossilSend(uint8_t ch) {
  if (!CarrierPresent()) {
    line_.PurgeOutput();
    line_.PurgeInput();
    return;
  }
  TellLineTheForm();
  line_.Send(ch);
}

void DoorIo::FossilSendText(const std::string& text) {
  TellLineTheForm();
  if (!CarrierPresent()) return;
  // The line looks at its carrier as the text goes; a local session never asks.
  if (modes_.LocalMode || !FossilPresent) {
    for (char c : text) line_.Send(static_cast<uint8_t>(c));
    return;
  }
  line_.SendText(text);
}

// The byte goes out as it is, with no colour change before it and no conversion to the terminal's
// form.
void DoorIo::PutChar(uint8_t ch) {
  PrintScope print(*this);
  if (!CarrierPresent()) return;
  if (!modes_.LocalMode && FossilPresent) FossilSend(ch);
  if (localShown_) screen_.Write(ch);
}

void DoorIo::PrintText(const std::string& text) {
  PrintBoth(text, text);
}

void DoorIo::PrintBoth(const std::string& text, const std::string& callerText) {
  PrintScope print(*this);
  if (!CarrierPresent()) return;
  // Colours are sent late: setting TextColour does nothing until the next print, and a change
  // undone before then sends nothing.
  if (TextColour != SentColour) {
    SentColour = TextColour;
    ApplyColour(TextColour);
  }
  // The node's speaker rings only for a caller sitting at it.
  if (localShown_)
    for (char c : text)
      if (modes_.LocalMode || static_cast<uint8_t>(c) != kBel)
        screen_.Write(static_cast<uint8_t>(c));
  if (!FossilPresent) return;
  // AVATAR is tested before ANSI, so a caller with both modes on gets packed repeats. With
  // neither, the text is folded to plain ASCII.
  std::string copy = modes_.AvatarMode ? PackRepeats(callerText)
                     : modes_.AnsiMode ? callerText
                                       : ToPlainAscii(callerText);
  // The carrier is asked again, as it may have dropped since the print began.
  if (CarrierPresent()) FossilSendText(copy);
}

void DoorIo::PrintLine(const std::string& text) {
  PrintScope print(*this);
  if (!CarrierPresent()) return;
  PrintText(text);
  PutChar(kCr);
  PutChar(kLf);
}

void DoorIo::PrintForeignText(const std::string& text) {
  // The sysop's screen shows the bytes as they came; only the caller's copy is defused.
  PrintBoth(text, DefuseForeignText(text, TerminalFormOf(modes_.AnsiMode, modes_.AvatarMode)));
}

void DoorIo::PrintForeignLine(const std::string& text) {
  PrintScope print(*this);
  if (!CarrierPresent()) return;
  PrintForeignText(text);
  PutChar(kCr);
  PutChar(kLf);
}

void DoorIo::ClearScreen() {
  PrintScope print(*this);
  if (!CarrierPresent()) return;
  screen_.ClearWindow();
  if (!FossilPresent) return;
  if (modes_.AnsiMode && !modes_.AvatarMode)
    FossilSendText("\x1b[2J\x1b[H");  // a terminal clears without moving the cursor
  else
    FossilSendText(std::string(1, static_cast<char>(kFormFeed)));
}

// SentColour is left alone here; PrintBoth keeps it. A direct call therefore does not change what
// the next print believes was sent.
void DoorIo::ApplyColour(uint16_t attr) {
  if (!CarrierPresent()) return;
  if (!FossilPresent) {
    screen_.SetAttr(static_cast<uint8_t>(attr));
    return;
  }
  if (modes_.AvatarMode) {
    screen_.SetAttr(static_cast<uint8_t>(attr));
    FossilSendText(AvatarColour(attr));
  } else if (modes_.AnsiMode) {
    screen_.SetAttr(static_cast<uint8_t>(attr));
    FossilSendText(AnsiColour(attr));
  }
  // A plain caller sees no colour, and neither does the sysop then.
}

void DoorIo::MoveCursor(int n, int direction) {
  PrintScope print(*this);
  int col = screen_.WhereX(), row = screen_.WhereY();
  switch (direction) {
    case kCursorUp: --row; break;
    case kCursorDown: ++row; break;
    case kCursorLeft: --col; break;
    case kCursorRight: ++col; break;
    default: return;
  }
  // A step past the edge stays on it: down from row 24 gives 25, held at 24.
  screen_.GotoXY(std::clamp(col, 0, 80), std::clamp(row, 0, 24));
  if (!FossilPresent) return;
  if (modes_.AvatarMode)
    FossilSendText(AvatarCursorMove(n, direction));
  else if (modes_.AnsiMode)
    FossilSendText(AnsiCursorMove(n, direction));
}

void DoorIo::PlaceCursor(int col, int row) {
  PrintScope print(*this);
  // Clamped before either side is told, so the model and the caller get the same position: column
  // 200, row 30 becomes 80, 24.
  col = std::clamp(col, 0, 80);
  row = std::clamp(row, 0, 24);
  screen_.GotoXY(col, row);
  if (!FossilPresent) return;
  if (modes_.AvatarMode)
    FossilSendText(AvatarPlaceCursor(col, row));
  else if (modes_.AnsiMode)
    FossilSendText(AnsiPlaceCursor(col, row));
}

void DoorIo::ClearToLineEnd() {
  PrintScope print(*this);
  screen_.ClearToLineEnd();
  if (!FossilPresent) return;
  if (modes_.AvatarMode)
    FossilSendText(AvatarClearToLineEnd());
  else if (modes_.AnsiMode)
    FossilSendText(AnsiClearToLineEnd());
}

void DoorIo::PrintAvatarText(const std::string& text) {
  PrintScope print(*this);
  // Gives -1 past the end of the text, which no real byte can be, so a cut-off command is told
  // apart from a parameter of 0.
  auto at = [&](size_t i) -> int { return i < text.size() ? static_cast<uint8_t>(text[i]) : -1; };
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == kFormFeed) {
      ClearScreen();
    } else if (b == kAvatarRepeat) {
      // A command cut off by the end of its line does nothing.
      int ch = at(i + 1), n = at(i + 2);
      if (ch < 0 || n < 0) return;
      // The bytes 0x19, 'A', 5 print AAAAA; i then skips the two parameters and the loop steps
      // past the lead.
      PrintText(std::string(static_cast<size_t>(n), static_cast<char>(ch)));
      i += 2;
    } else if (b == kAvatarLead) {
      // Even an empty print sends a pending colour, so a clear or cursor move that follows happens
      // in the colour set before it.
      PrintText("");
      int cmd = at(i + 1);
      if (cmd < 0) return;
      ++i;
      switch (cmd) {
        case 1: {
          int a = at(i + 1);
          if (a < 0) return;
          TextColour = static_cast<uint16_t>(a);
          ++i;
          break;
        }
        // Bit 7 of a PC attribute is blink: 0x07 becomes 0x87.
        case 2: TextColour = static_cast<uint16_t>(TextColour | 0x80); break;
        case 3: MoveCursor(1, kCursorUp); break;
        case 4: MoveCursor(1, kCursorDown); break;
        case 5: MoveCursor(1, kCursorLeft); break;
        case 6: MoveCursor(1, kCursorRight); break;
        case 7: ClearToLineEnd(); break;
        case 8: {
          // AVATAR gives the row first, while PlaceCursor takes the column first.
          int row = at(i + 1), col = at(i + 2);
          if (row < 0 || col < 0) return;
          PlaceCursor(col, row);
          i += 2;
          break;
        }
        default: break;
      }
    } else {
      PrintText(std::string(1, static_cast<char>(b)));
    }
  }
}

void DoorIo::PrintAvatarLine(const std::string& text) {
  PrintScope print(*this);
  if (!CarrierPresent()) return;
  PrintAvatarText(text);
  PutChar(kCr);
  PutChar(kLf);
}

void DoorIo::LocalText(const std::string& text) {
  if (localShown_) screen_.Write(text);
}

void DoorIo::LocalLine(const std::string& text) {
  if (!localShown_) return;
  screen_.Write(text);
  screen_.Write("\r\n");
}

void DoorIo::Flush() {
  if (FossilPresent) line_.Flush();
  // Rings the bells the screen model has counted since the last flush: with 3 counted and 1 rung,
  // two more sound.
  for (; beepsRung_ < screen_.Beeps(); ++beepsRung_) console_.Beep();
  console_.Refresh(screen_);
}

// Returns one key, or 0 for a key that is no character, a lost carrier or an ended wait. An ESC
// from the caller is held back, not returned: ESC, '[', 'A' gives a single 0, while ESC, 'S' gives
// 'S'.
uint8_t DoorIo::ReadDoorKey() {
  enum { kNone, kEscSeen, kCsiSeen } state = kNone;
  Flush();
  while (CarrierPresent()) {
    // When both sides have a key waiting, the caller's is taken first.
    bool remote = RemoteCharWaiting();
    if (!remote && !console_.KeyWaiting()) {
      if (WaitMustEnd()) {
        EndAbandonedWait();
        return 0;
      }
      // Bytes already taken in that made no key yet are decoded on at once.
      if (!line_.InputHeld()) WaitForInput({line_.PollFd(), console_.PollFd(), SignalWakeFd()}, 55);
      continue;
    }
    uint8_t result;
    if (remote && FossilPresent) {
      uint8_t b = FossilReceive();
      if (b == 0) {
        // A zero leads a special key whose next byte is swallowed, and after 0xE0 a third too, so
        // they are not read as typed letters.
        if (CarrierPresent() && FossilReceive() == 0xE0 && CarrierPresent()) FossilReceive();
        return 0;
      }
      if (state == kCsiSeen) {
        if (AfterDoorKey) AfterDoorKey();
        return 0;
      }
      if (state == kEscSeen && b == '[') {
        state = kCsiSeen;
        if (AfterDoorKey) AfterDoorKey();
        continue;
      }
      if (b == kEsc) {
        state = kEscSeen;
        if (AfterDoorKey) AfterDoorKey();
        continue;
      }
      result = b;
    } else {
      int k = console_.ReadKey();
      if (k == 0) {
        // A 0 from the console announces a second code; reading it here keeps it from coming back
        // as the next key.
        console_.ReadKey();
        result = 0;
      } else {
        result = static_cast<uint8_t>(k);
      }
    }
    if (AfterDoorKey) AfterDoorKey();
    return result;
  }
  return 0;
}

}  // namespace tvx
