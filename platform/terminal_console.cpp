#define NCURSES_WIDECHAR 1

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/monotonic_clock.h"
#include "platform/pc_screen.h"

// Last: its macros (timeout, clear, refresh, ...) must not meet the headers above.
#include <curses.h>
#include <term.h>

namespace tvx {

namespace {

class NullConsole : public Console {
 public:
  void Refresh(const PcScreen&) override {}
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
  void Beep() override {}
  void Suspend() override {}
  void Resume() override {}
  int PollFd() const override { return -1; }
  bool Shown() const override { return false; }
  void DropTerminal() override {}
};

// Screens still up when std::exit runs: it destroys no live objects, so the
// terminals are given back from an exit handler.
constexpr int kMaxScreens = 8;
SCREEN* gOpenScreens[kMaxScreens] = {};

void RestoreTerminalsAtExit() {
  for (SCREEN*& screen : gOpenScreens) {
    if (screen == nullptr) continue;
    set_term(screen);
    endwin();
    screen = nullptr;
  }
}

void RememberScreen(SCREEN* screen) {
  static bool registered = false;
  if (!registered) {
    std::atexit(RestoreTerminalsAtExit);
    registered = true;
  }
  for (SCREEN*& slot : gOpenScreens) {
    if (slot == nullptr) {
      slot = screen;
      return;
    }
  }
}

void ForgetScreen(SCREEN* screen) {
  for (SCREEN*& slot : gOpenScreens) {
    if (slot == screen) slot = nullptr;
  }
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// ncursesw draws wide characters only under a UTF-8 character type.
bool EnsureUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return true;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return LocaleIsUtf8();
}

// PC colour numbers to curses ones (the PC has blue where curses has red).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class TerminalConsole : public Console {
 public:
  static std::unique_ptr<Console> Open(const std::string& device, std::string& why);
  ~TerminalConsole() override;

  void Refresh(const PcScreen& screen) override;
  bool KeyWaiting() override;
  int ReadKey() override;
  void Beep() override;
  void Suspend() override;
  void Resume() override;
  // Kept while suspended, so the shell can be given the same terminal.
  int PollFd() const override { return dead_ ? -1 : inFd_; }
  void QuietSinceWait(bool quiet) override { quiet_ = quiet; }
  void DropTerminal() override;

 private:
  TerminalConsole() = default;
  void Select() { set_term(screen_); }
  void SetUpColours();
  void Look(uint8_t pcAttr, attr_t& attrs, short& pair) const;
  bool FollowSize();
  bool ReadInput(int timeoutMs);
  void TakeByte(uint8_t b, std::string& keys);

  SCREEN* screen_ = nullptr;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int ownedFd_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
  bool utf8_ = false;
  bool colours_ = false;
  bool colours16_ = false;
  bool dead_ = false;
  bool quiet_ = false;
  bool dropped_ = false;
  bool suspended_ = false;
  bool redrawAll_ = true;
  const PcScreen* lastScreen_ = nullptr;
  uint64_t lastVersion_ = 0;
  // The text last drawn, left on the terminal at the end as a PC screen stays
  // after its program, so the sysop can read a final message.
  std::vector<std::string> lastRows_;
  KeyDecoder decoder_;
  int64_t lastByteMs_ = 0;
  std::string utf8Pending_;
  size_t utf8Need_ = 0;
};

std::unique_ptr<Console> TerminalConsole::Open(const std::string& device, std::string& why) {
  std::unique_ptr<TerminalConsole> console(new TerminalConsole());
  TerminalConsole& c = *console;
  c.utf8_ = EnsureUtf8Locale();
  if (device.empty()) {
    if (!isatty(0) || !isatty(1)) {
      why = "standard input and output are not a terminal";
      return nullptr;
    }
    c.inFd_ = 0;
    c.outFd_ = 1;
  } else {
    // Non-blocking, so that a device waiting for a carrier (or a FIFO) cannot hold the open.
    c.ownedFd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (c.ownedFd_ < 0) {
      why = device + ": " + std::strerror(errno);
      return nullptr;
    }
    int flags = fcntl(c.ownedFd_, F_GETFL);
    if (flags >= 0) fcntl(c.ownedFd_, F_SETFL, flags & ~O_NONBLOCK);
    if (!isatty(c.ownedFd_)) {
      why = device + " is not a terminal";
      return nullptr;
    }
    c.inFd_ = c.outFd_ = c.ownedFd_;
  }
  // Own copies, so that closing the streams leaves the descriptors alone.
  int inCopy = fcntl(c.inFd_, F_DUPFD_CLOEXEC, 3);
  int outCopy = fcntl(c.outFd_, F_DUPFD_CLOEXEC, 3);
  if (inCopy >= 0) c.in_ = fdopen(inCopy, "r");
  if (outCopy >= 0) c.out_ = fdopen(outCopy, "w");
  if (c.in_ == nullptr || c.out_ == nullptr) {
    if (c.in_ == nullptr && inCopy >= 0) close(inCopy);
    if (c.out_ == nullptr && outCopy >= 0) close(outCopy);
    why = "cannot open the terminal's streams";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  std::string termName = term != nullptr && *term != '\0' ? term : "xterm";
  // Asked first on its own: a newterm that fails leaves memory behind.
  int lookup = 0;
  if (setupterm(termName.c_str(), c.outFd_, &lookup) != OK) {
    why = "terminal type " + termName + " is not usable";
    return nullptr;
  }
  del_curterm(cur_term);
  c.screen_ = newterm(termName.c_str(), c.out_, c.in_);
  if (c.screen_ == nullptr) {
    why = "terminal type " + termName + " is not usable";
    return nullptr;
  }
  RememberScreen(c.screen_);
  c.Select();
  // Raw: Ctrl-C comes in as a key and is turned into the break signal here, so it
  // works on a terminal that is not the door's controlling one.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(1);
  c.SetUpColours();
  def_prog_mode();
  return console;
}

TerminalConsole::~TerminalConsole() {
  if (screen_ != nullptr && !dropped_) {
    Select();
    if (!suspended_) endwin();
    size_t used = lastRows_.size();
    while (used > 0 && lastRows_[used - 1].empty()) --used;
    for (size_t i = 0; i < used && out_ != nullptr; ++i)
      std::fprintf(out_, "%s\r\n", lastRows_[i].c_str());
    if (out_ != nullptr) std::fflush(out_);
    ForgetScreen(screen_);
    delscreen(screen_);
  }
  // A dropped screen's memory stays: freeing it could still write to the terminal.
  // Nor is anything still buffered for it written: a terminal nobody reads would block.
  if (dropped_ && out_ != nullptr) __fpurge(out_);
  if (in_ != nullptr) fclose(in_);
  if (out_ != nullptr) fclose(out_);
  if (ownedFd_ >= 0) close(ownedFd_);
}

void TerminalConsole::SetUpColours() {
  if (!has_colors() || start_color() != OK) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  colours_ = true;
  colours16_ = COLORS >= 16 && COLOR_PAIRS >= 128;
  int fgCount = colours16_ ? 16 : 8;
  if (COLOR_PAIRS < 8 * fgCount) {
    colours_ = colours16_ = false;
    return;
  }
  // Pair numbers put light grey on black (the PC's 07) at 0, the terminal's default.
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < fgCount; ++fg) {
      int pair = bg * fgCount + (fg ^ 7);
      if (pair == 0) continue;
      short fore = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8 ? 8 : 0));
      init_pair(static_cast<short>(pair), fore, kPcToCurses[bg]);
    }
  }
}

void TerminalConsole::Look(uint8_t pcAttr, attr_t& attrs, short& pair) const {
  int fg = pcAttr & 0x0F;
  int bg = (pcAttr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  if (colours16_) {
    pair = static_cast<short>(bg * 16 + (fg ^ 7));
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (colours_) {
      pair = static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
    } else if (bg != 0) {
      attrs |= A_REVERSE;
    }
  }
  if (pcAttr & 0x80) attrs |= A_BLINK;
}

// Follows a resized terminal; true when the whole screen must be drawn again.
bool TerminalConsole::FollowSize() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  resizeterm(ws.ws_row, ws.ws_col);
  return true;
}

void TerminalConsole::Refresh(const PcScreen& screen) {
  if (dead_ || suspended_) return;
  Select();
  if (FollowSize()) redrawAll_ = true;
  if (!redrawAll_ && &screen == lastScreen_ && screen.Version() == lastVersion_) return;
  const std::vector<int> shown = ModelRowsOnTerminal(LINES, screen);
  int cols = std::min(COLS, PcScreen::kColumns);
  int cursorRow = -1;
  for (int row = 0; row < LINES; ++row) {
    const int modelRow = shown[static_cast<size_t>(row)];
    if (modelRow == screen.CursorRow()) cursorRow = row;
    for (int col = 0; col < cols; ++col) {
      static const ScreenCell kBlank;
      const ScreenCell& cell = modelRow > 0 ? screen.Cell(col + 1, modelRow) : kBlank;
      wchar_t glyph = static_cast<wchar_t>(Cp437ToUnicode(cell.Char));
      // Without a UTF-8 locale (or for a glyph the terminal would not give one
      // column) a plain stand-in keeps the columns straight.
      if (!utf8_ ? glyph >= 0x80 : wcwidth(glyph) != 1) glyph = glyph < 0x80 ? L' ' : L'?';
      wchar_t text[2] = {glyph, L'\0'};
      attr_t attrs;
      short pair;
      Look(cell.Attr, attrs, pair);
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      // The bottom right cell answers ERR on some terminals but is drawn all the same.
      mvadd_wch(row, col, &cc);
    }
  }
  if (cursorRow < 0) cursorRow = std::max(LINES, 1) - 1;
  int cursorCol = std::clamp(screen.CursorColumn(), 1, std::max(cols, 1)) - 1;
  move(cursorRow, cursorCol);
  if (redrawAll_) clearok(curscr, TRUE);
  refresh();
  redrawAll_ = false;
  lastRows_.assign(PcScreen::kRows, std::string());
  for (int row = 1; row <= PcScreen::kRows; ++row) {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    for (char ch : text) {
      uint8_t b = static_cast<uint8_t>(ch);
      lastRows_[row - 1] +=
          utf8_ ? Cp437ToUtf8(b) : std::string(1, b >= ' ' && b < 0x80 ? ch : '?');
    }
  }
  lastScreen_ = &screen;
  lastVersion_ = screen.Version();
}

void TerminalConsole::TakeByte(uint8_t b, std::string& keys) {
  auto pass = [&keys](uint8_t ch) {
    if (ch == 3) {
      std::raise(SIGINT);  // Ctrl-C is the break key
      return;
    }
    keys += static_cast<char>(ch);
  };
  if (!utf8_) {
    pass(b);
    return;
  }
  // The terminal types UTF-8; the door wants the PC's characters.
  if (utf8Need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      utf8Pending_ += static_cast<char>(b);
      if (--utf8Need_ > 0) return;
      const std::string& s = utf8Pending_;
      char32_t cp = 0;
      if (s.size() == 2) {
        cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
      } else if (s.size() == 3) {
        cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
      } else {
        cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
             (s[3] & 0x3Fu);
      }
      utf8Pending_.clear();
      // What the PC lacks as its nearest letters, as a caller's typing comes.
      const std::string pc = NearestPcText(cp);
      if (pc.empty()) pass('?');
      for (char c : pc) pass(static_cast<uint8_t>(c));
      return;
    }
    utf8Pending_.clear();
    utf8Need_ = 0;
    pass('?');  // a sequence cut short
  }
  if (b >= 0xC2 && b <= 0xF4) {
    utf8Pending_.assign(1, static_cast<char>(b));
    utf8Need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    return;
  }
  pass(b);
}

// Reads what the terminal has sent, waiting up to timeoutMs; true when bytes came.
bool TerminalConsole::ReadInput(int timeoutMs) {
  if (dead_ || suspended_) return false;
  pollfd p{inFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  if ((p.revents & (POLLNVAL | POLLERR)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN))) {
    dead_ = true;  // the sysop's terminal is gone; keep running without it
    return false;
  }
  uint8_t chunk[256];
  ssize_t n = read(inFd_, chunk, sizeof chunk);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) dead_ = true;
    return false;
  }
  std::string keys;
  for (ssize_t i = 0; i < n; ++i) TakeByte(chunk[i], keys);
  lastByteMs_ = MonotonicMs();
  decoder_.Feed(keys);
  return true;
}

bool TerminalConsole::KeyWaiting() {
  if (!decoder_.KeyWaiting() && !quiet_) ReadInput(0);
  while (decoder_.Pending() && !decoder_.KeyWaiting()) {
    int64_t left = kEscapeTimeoutMs - (MonotonicMs() - lastByteMs_);
    if (left <= 0 || dead_ || suspended_ || !ReadInput(static_cast<int>(left))) {
      if (MonotonicMs() - lastByteMs_ >= kEscapeTimeoutMs || dead_ || suspended_)
        decoder_.Timeout();
    }
  }
  return decoder_.KeyWaiting();
}

int TerminalConsole::ReadKey() {
  if (!KeyWaiting()) return -1;
  return decoder_.ReadKey();
}

void TerminalConsole::Beep() {
  if (dead_ || suspended_) return;
  Select();
  beep();
}

void TerminalConsole::DropTerminal() {
  dead_ = true;
  dropped_ = true;
  ForgetScreen(screen_);
}

void TerminalConsole::Suspend() {
  if (suspended_ || dropped_) return;
  Select();
  endwin();
  suspended_ = true;
}

void TerminalConsole::Resume() {
  if (!suspended_ || dropped_) return;
  Select();
  suspended_ = false;
  // Back in program mode, and what the shell left on the screen is painted over.
  clearok(curscr, TRUE);
  refresh();
  redrawAll_ = true;
}

}  // namespace

std::vector<int> ModelRowsOnTerminal(int terminalRows, const PcScreen& screen) {
  std::vector<int> shown(static_cast<size_t>(std::max(terminalRows, 0)), 0);
  const bool statusBelow = screen.WindowBottom() <= PcScreen::kRows - 2;
  const int bodyRows = statusBelow ? PcScreen::kRows - 2 : PcScreen::kRows;
  const int room = std::max(0, statusBelow ? terminalRows - 2 : terminalRows);
  int top = 0;
  if (room < bodyRows) top = std::clamp(screen.CursorRow() - room, 0, bodyRows - room);
  for (int row = 0; row < std::min(room, bodyRows); ++row)
    shown[static_cast<size_t>(row)] = top + row + 1;
  if (statusBelow) {
    for (int k = 0; k < 2; ++k) {
      int row = terminalRows - 2 + k;
      if (row >= 0) shown[static_cast<size_t>(row)] = PcScreen::kRows - 1 + k;
    }
  }
  return shown;
}

std::unique_ptr<Console> MakeNullConsole() {
  return std::make_unique<NullConsole>();
}

std::unique_ptr<Console> MakeTerminalConsole(const std::string& device) {
  std::string why;
  std::unique_ptr<Console> console = TerminalConsole::Open(device, why);
  if (console) return console;
  std::fprintf(stderr, "No local screen (%s); running without one.\n", why.c_str());
  return MakeNullConsole();
}

namespace {

bool FdOnStandardIo(int fd) {
  struct stat own;
  if (fd < 0 || ::fstat(fd, &own) != 0 || !S_ISCHR(own.st_mode)) return false;
  // /dev/tty is whichever terminal controls the door.
  const bool controlling = major(own.st_rdev) == 5 && minor(own.st_rdev) == 0;
  for (int std : {0, 1}) {
    struct stat st;
    if (isatty(std) != 1 || ::fstat(std, &st) != 0) continue;
    if (st.st_rdev == own.st_rdev) return true;
    if (controlling && tcgetpgrp(std) != -1) return true;
  }
  return false;
}

bool PathOnStandardIo(const char* path) {
  int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool same = FdOnStandardIo(fd);
  ::close(fd);
  return same;
}

}  // namespace

bool ConsoleOnStandardIo(const Console& console) {
  return FdOnStandardIo(console.PollFd());
}

std::unique_ptr<Console> MakeConsole(const std::string& wanted, bool callerOnStdio) {
  if (!wanted.empty()) {
    if (wanted == "none") return MakeNullConsole();
    // The sysop's keys and status line never go to the caller (nor a word of why:
    // standard error may be the caller's line too).
    if (callerOnStdio && PathOnStandardIo(wanted.c_str())) return MakeNullConsole();
    return MakeTerminalConsole(wanted);
  }
  if (!callerOnStdio && isatty(0) == 1 && isatty(1) == 1) return MakeTerminalConsole("");
  return MakeNullConsole();
}

}  // namespace tvx
