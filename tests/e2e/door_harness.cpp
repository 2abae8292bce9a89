/*
 * Runs a door program against a temporary board directory and lets a test play the caller or the
 * sysop. A test lays out a TestBoard, adds a caller's drop files, then starts a Node, which opens
 * its CallerLine before launching the DoorProcess on the slave end. A reader thread gathers the
 * door's output under a mutex, answers terminal queries through a CallerScreen, and wakes the
 * waits that search this output. TmuxScreen takes the same kind of launch but runs it in a tmux
 * pane, so that the console side can be read and typed at.
 */
#include "tests/e2e/door_harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "platform/cp437.h"
#include "platform/shared_file.h"
#include "tests/support/kernel_waits.h"

extern char** environ;

namespace tvx::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Taken once at the start of a wait, so that retries share one limit; the steady clock keeps a
// change of the system time from stretching or cutting it.
Clock::time_point Deadline(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

// A nonzero return ends the nftw walk, so the first entry that can't be removed stops the
// clean-up.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

// FTW_DEPTH visits a directory after its contents, because remove() fails on one that isn't empty.
// FTW_PHYS deletes a symbolic link itself and does not walk into its target.
void RemoveTree(const std::string& dir) {
  ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Inside single quotes the shell takes everything literally but the quote itself, which has to
// close the string, add an escaped quote and reopen it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out + "'";
}

// The pointers lead into the strings of texts, so that vector must stay alive and unchanged until
// exec. The closing null is what execve uses to find the end of the list.
std::vector<char*> CPointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// True for entries of the test run's own environment that would steer the door; a launch adds the
// ones it wants afterwards. The rfind with position 0 is a prefix test, and the "=" keeps "RA="
// from matching "RANGE=".
bool IsDoorVariable(const std::string& entry) {
  return entry.rfind("RA=", 0) == 0 || entry.rfind("TOLVEX_", 0) == 0 ||
         entry.rfind("TMUX=", 0) == 0 || entry.rfind("TMUX_PANE=", 0) == 0;
}

// Stream formatting drops trailing zeros: 10.0 gives "10" and 2.5 gives "2.5", where
// std::to_string would give "10.000000".
std::string SpeedText(double speed) {
  std::ostringstream s;
  s << speed;
  return s.str();
}

// Exit status as a shell reports it.
int StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A door killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Drops CSI sequences whole and other escapes as two bytes. An unfinished sequence at the end is
// held back, so the result for the bytes so far is a prefix of the result once more arrive. The
// text offsets that WaitFor takes and returns rely on this.
std::string StripAnsi(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char ch = raw[i];
    if (ch != '\x1b') {
      out += ch;
      continue;
    }
    if (i + 1 >= raw.size()) break;  // the rest of a sequence is still to come
    if (raw[i + 1] != '[') {
      ++i;
      continue;
    }
    // Parameters follow the "[" up to a final byte from 0x40 to 0x7E: in ESC[1;31m the scan stops
    // at "m", and the outer loop goes on after it.
    size_t j = i + 2;
    while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
    if (j >= raw.size()) break;
    i = j;
  }
  return out;
}

// CR and LF each end a line and empty lines are dropped, so CR LF does not yield an extra one:
// "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') {
      if (!current.empty()) lines.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string Escaped(const std::string& raw) {
  std::string out;
  for (char ch : raw) {
    // Without the unsigned type, bytes from 0x80 up could be negative, pass the b < 0x20 test by
    // accident and print as more than two hex digits.
    unsigned char b = static_cast<unsigned char>(ch);
    if (b == '\n') {
      // Shows the newline and also breaks the line, so long output stays readable in a report.
      out += "\\n\n";
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// Counts matches that don't overlap: "aa" occurs once in "aaa". The needle must not be empty,
// since the search moves on by its length.
size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Real milliseconds for a number of PC timer ticks, each 65536 / 1193180 s or about 54.93 ms, on a
// clock running speed times as fast. Rounding up keeps a wait from ending early: 18 ticks take 989
// ms at speed 1 and 99 ms at speed 10.
int DoorTicksMs(int ticks, double speed) {
  return static_cast<int>(std::ceil(ticks * 65536.0 * 1000.0 / 1193180.0 / speed));
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto until = Deadline(timeoutMs);
  for (;;) {
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // 0, and one last look follows the final sleep.
    if (done()) return true;
    if (Clock::now() >= until) return false;
    SleepMs(20);
  }
}

// Other lines may stand between the matches, but each pattern must match a whole line, and a later
// one than the pattern before it. On false, why holds the reason; on true it is left alone.
bool LogHasInOrder(const std::string& log, const std::vector<std::string>& patterns,
                   std::string* why) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    // Also catches a last line that was cut off, since text after the final CR LF has no ending of
    // its own.
    if (end == std::string::npos) {
      *why = "a log line does not end in CR LF";
      return false;
    }
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  size_t next = 0;
  for (const std::string& p : patterns) {
    std::regex re(p);
    while (next < lines.size() && !std::regex_match(lines[next], re)) ++next;
    if (next == lines.size()) {
      *why = "no line matching \"" + p + "\" in order";
      return false;
    }
    // Moves past the matched line, so two equal patterns need two such lines.
    ++next;
  }
  return true;
}

// ---------------------------------------------------------------------------

CallerScreen::CallerScreen(Charset charset, int rows, int cols)
    : charset_(charset), rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  // UTF-8 input is on for both charsets, because Feed turns PC bytes into UTF-8 first.
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
  // The terminal's answers to queries, such as one for the cursor position, collect in replies_
  // until TakeReplies. The callback holds this object's address, so the object must stay where it
  // is while vt_ lives.
  vterm_output_set_callback(
      vt_,
      [](const char* bytes, size_t size, void* user) {
        static_cast<CallerScreen*>(user)->replies_.append(bytes, size);
      },
      this);
}

// Swapping empties replies_, so each answer is handed out once.
std::string CallerScreen::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

CallerScreen::~CallerScreen() {
  vterm_free(vt_);
}

void CallerScreen::Feed(const std::string& bytes) {
  std::string in;
  if (charset_ == Charset::Pc) {
    // The PC's glyph for every byte from 128 up, as its terminal draws it.
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      in += b < 0x80 ? std::string(1, c) : Cp437ToUtf8(b);
    }
  } else {
    in = bytes;
  }
  vterm_input_write(vt_, in.data(), in.size());
}

// Rows count from 1 as in cursor sequences, while libvterm counts from 0. A row off the screen
// gives an empty string.
std::string CallerScreen::Row(int row) const {
  if (row < 1 || row > rows_) return std::string();
  VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string text;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell{};
    VTermPos pos{row - 1, col};
    if (!vterm_screen_get_cell(screen, pos, &cell)) continue;
    if (cell.width == 0) continue;  // the right half of a wide glyph
    // A cell never written counts as a space, so text further right keeps its column.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // One cell can hold a base character and combining marks; all go into the text.
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k)
      text += Utf8Encode(cell.chars[k]);
  }
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> CallerScreen::Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= rows_; ++r) rows.push_back(Row(r));
  return rows;
}

int CallerScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int CallerScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string CallerScreen::Dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", r);
    out += number + Row(r) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------

TestBoard::TestBoard() {
  char pattern[] = "/tmp/tvx-e2e-XXXXXX";
  char* made = ::mkdtemp(pattern);
  // dir_ stays empty here, which tells the destructor that there is nothing to delete.
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  // dir_ ends in a slash, so file names can be appended directly; the paths from NodeDir have
  // none.
  dir_ = std::string(made) + "/";
  Files = BoardIn(dir_);
  Files.Ra.SysopName = "Board Sysop";
  Files.Ra.LogStyle = 1;
  EXPECT_TRUE(Write());
}

TestBoard::~TestBoard() {
  if (dir_.empty()) return;
  // After a failure the board's files stay on disk as evidence, and only the path is printed.
  if (::testing::Test::HasFailure()) {
    std::printf("board kept for a look: %s\n", dir_.c_str());
    return;
  }
  RemoveTree(dir_);
}

bool TestBoard::Write() {
  return LayOutBoard(Files);
}

std::string TestBoard::MailboxPath(int node) const {
  char name[16];
  // Two digits at least: node 3 gives NODE03.MSG.
  std::snprintf(name, sizeof name, "NODE%02d.MSG", node);
  return ChatDir() + name;
}

// Creates the directory as well, so callers can write into it or start a door there at once.
std::string TestBoard::NodeDir(int node) const {
  std::string dir = dir_ + "node" + std::to_string(node);
  MakeDirectories(dir);
  return dir;
}

ExitInfoFields TestBoard::Caller(const std::string& name, uint16_t timeLeft) {
  ExitInfoFields f;
  f.UserName = name;
  f.Baud = 2400;
  f.Ansi = true;
  f.Security = 100;
  f.TimeLeft = timeLeft;
  return f;
}

// Puts down what a door finds at start: the drop files in the node's directory and the caller's
// record in the board's user list. It must therefore run before the node starts. If the drop files
// can't be written, nothing else is done.
bool TestBoard::AddCaller(int node, const ExitInfoFields& exitInfo) {
  if (!WriteDropFiles(NodeDir(node), exitInfo, 1)) return false;
  // Kept so that a test can compare the file the door leaves behind with what it was given.
  exitInfos_.emplace_back(node, EncodeExitInfo(exitInfo));
  UserOnRecord own;
  own.Name = exitInfo.UserName;
  own.Line = static_cast<uint8_t>(node);
  own.Baud = exitInfo.Baud;
  own.City = exitInfo.Location;
  own.DoNotDisturb = 0;
  own.Status = 3;
  return WriteUserOnRecord(UserOnPath(), node, own);
}

Bytes TestBoard::ExitInfoWritten(int node) const {
  for (const auto& [n, bytes] : exitInfos_)
    if (n == node) return bytes;
  return Bytes();
}

Bytes TestBoard::ChatRecordBytes(int node) const {
  Bytes all;
  ReadFileBytes(ChatRecPath(), all);
  // Records here count from 0, so node 3 starts at 3 * kSize. A file too short to hold the whole
  // record gives an empty result.
  size_t at = static_cast<size_t>(node) * ChatRecord::kSize;
  if (all.size() < at + ChatRecord::kSize) return Bytes();
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
               all.begin() + static_cast<std::ptrdiff_t>(at + ChatRecord::kSize));
}

Bytes TestBoard::UserOnRecordBytes(int line) const {
  Bytes all;
  ReadFileBytes(UserOnPath(), all);
  size_t at = static_cast<size_t>(line - 1) * UserOnRecord::kSize;
  if (line < 1 || all.size() < at + UserOnRecord::kSize) return Bytes();
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
               all.begin() + static_cast<std::ptrdiff_t>(at + UserOnRecord::kSize));
}

// ---------------------------------------------------------------------------

CallerLine::CallerLine() = default;

// The reader must have ended before the descriptors close, or it could poll a number that has
// since gone to another file. It notices stop_ after its poll of at most 50 ms.
CallerLine::~CallerLine() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// The slave end stays open on this side too. Without it, reads from the master would fail on Linux
// whenever the door doesn't have the line open, before it starts or after it ends.
bool CallerLine::Open() {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  // Both ends are then marked close-on-exec. If a child inherited the master, closing it in Hangup
  // would not drop the line.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Raw from the start: the door's keystrokes and output pass untouched even
  // before it sets the line up itself.
  termios tio{};
  if (::tcgetattr(slave_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }
  const char* name = ::ttyname(slave_);
  if (name == nullptr) return false;
  // Copied, because ttyname may reuse its buffer on the next call.
  slavePath_ = name;
  // Started last, since the thread uses master_ at once.
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

// Runs on the reader thread without mutex_ held. The terminal belongs to ReadLoop and lives as
// long as it does, so a query split over two chunks is still understood.
void CallerLine::Answer(const char* bytes, size_t size, std::unique_ptr<CallerScreen>& terminal) {
  if (answers_ == Answers::Silent) return;
  if (!terminal)
    terminal = std::make_unique<CallerScreen>(
        answers_ == Answers::Utf8 ? CallerScreen::Charset::Utf8 : CallerScreen::Charset::Pc);
  terminal->Feed(std::string(bytes, size));
  const std::string replies = terminal->TakeReplies();
  if (!replies.empty()) Send(replies);
}

void CallerLine::ReadLoop() {
  // The terminal the caller's end plays, for its answers.
  std::unique_ptr<CallerScreen> terminal;
  while (!stop_) {
    // While paused, the door's output stays in the pseudo-terminal, so a door that writes enough
    // finds its line full.
    if (paused_) {
      SleepMs(20);
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    // The timeout is what lets the loop see stop_ and paused_ on a quiet line.
    int n = ::poll(&p, 1, 50);
    if (n <= 0) continue;
    char chunk[4096];
    ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got <= 0) {
      SleepMs(20);
      continue;
    }
    {
      // Held only for the append: answering can take time, and the waits need the lock to look at
      // raw_ meanwhile.
      std::lock_guard<std::mutex> lock(mutex_);
      raw_.append(chunk, static_cast<size_t>(got));
    }
    Answer(chunk, static_cast<size_t>(got), terminal);
    // Comes after Answer, so a wait woken here finds the terminal's replies already sent.
    changed_.notify_all();
  }
}

// Repeats after partial writes, and after an interrupted or refused write waits a little, until
// the deadline. Anything left untyped fails the test. After Hangup it does nothing.
void CallerLine::Send(const std::string& bytes) {
  if (master_ < 0 || stop_) return;
  size_t done = 0;
  auto until = Deadline(kWaitMs);
  while (done < bytes.size() && Clock::now() < until) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    } else {
      SleepMs(5);
    }
  }
  EXPECT_EQ(done, bytes.size()) << "could not type everything on " << slavePath_;
}

std::string CallerLine::Raw() {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

std::string CallerLine::Text() {
  return StripAnsi(Raw());
}

// Replays everything received so far, since colours, cursor and contents depend on all earlier
// bytes; before goes in first, for a screen that was not blank.
void CallerLine::Render(CallerScreen& screen, const std::string& before) {
  screen.Feed(before);
  screen.Feed(Raw());
}

void ReportGaveUp(const std::string& what, int timeoutMs, const std::string& raw,
                  CallerScreen::Charset charset) {
  // The whole output is replayed to get the right screen, but only its end is listed: of 1000
  // bytes, those from offset 600 on.
  CallerScreen screen(charset);
  screen.Feed(raw);
  constexpr size_t kTail = 400;
  const size_t tail = raw.size() > kTail ? raw.size() - kTail : 0;
  // Printed, not failed: the test's own check fails (or not) after it, and ctest shows
  // a test's output only when it failed.
  std::printf(
      "%s: gave up after %d ms; the screen:\n%sthe cursor at row %d, column %d; "
      "the last %zu of %zu bytes:\n%s\n",
      what.c_str(), timeoutMs, screen.Dump().c_str(), screen.CursorRow(), screen.CursorColumn(),
      raw.size() - tail, raw.size(), Escaped(raw.substr(tail)).c_str());
  std::fflush(stdout);
}

// Takes the bytes as an argument because the waits call it with mutex_ held; calling Raw() here
// would lock the same mutex twice and hang.
void CallerLine::ReportGaveUp(const std::string& what, int timeoutMs, const std::string& raw) {
  e2e::ReportGaveUp(
      what + " on " + slavePath_, timeoutMs, raw,
      answers_ == Answers::Utf8 ? CallerScreen::Charset::Utf8 : CallerScreen::Charset::Pc);
}

// from and the result are offsets into the text without escape sequences, not into the raw bytes.
// The result is where the match starts, so a search for what follows begins at that offset plus
// the text's length. Returns npos after reporting a timeout.
size_t CallerLine::WaitFor(const std::string& text, size_t from, int timeoutMs) {
  auto until = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Stripped anew from the start each time, because a sequence cut off in one chunk may be
    // completed by the next.
    std::string plain = StripAnsi(raw_);
    size_t at = from <= plain.size() ? plain.find(text, from) : std::string::npos;
    if (at != std::string::npos) return at;
    if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      // The wait gives the lock up, so bytes may have come in just as time ran out; they still
      // count.
      plain = StripAnsi(raw_);
      at = from <= plain.size() ? plain.find(text, from) : std::string::npos;
      if (at == std::string::npos)
        ReportGaveUp("waiting for \"" + Escaped(text) + "\" after text offset " +
                         std::to_string(from) + " of " + std::to_string(plain.size()),
                     timeoutMs, raw_);
      return at;
    }
  }
}

// The texts share one time limit, and each must begin after the end of the one before: "ab" then
// "b" needs a second "b".
bool CallerLine::WaitForInOrder(const std::vector<std::string>& texts, size_t from, int timeoutMs) {
  auto until = Deadline(timeoutMs);
  size_t at = from;
  for (const std::string& text : texts) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    // With no time left it still looks once, so texts that have already arrived are found.
    size_t found = WaitFor(text, at, left < 0 ? 0 : left);
    if (found == std::string::npos) return false;
    at = found + text.size();
  }
  return true;
}

// Counts over everything since the line opened, not from a mark, so earlier occurrences are
// included.
bool CallerLine::WaitForCount(const std::string& text, size_t count, int timeoutMs) {
  auto until = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (CountOf(StripAnsi(raw_), text) >= count) return true;
    if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      const size_t seen = CountOf(StripAnsi(raw_), text);
      if (seen >= count) return true;
      ReportGaveUp("waiting for " + std::to_string(count) + " of \"" + Escaped(text) + "\" (" +
                       std::to_string(seen) + " came)",
                   timeoutMs, raw_);
      return false;
    }
  }
}

// Drops the line from the caller's end while the door may still run. The reader is joined first
// because it uses master_; the -1 then stops Send and keeps the destructor from closing the
// descriptor again.
void CallerLine::Hangup() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

// ---------------------------------------------------------------------------

std::vector<std::string> DoorEnvironment(const DoorLaunch& launch) {
  // Starts from the test run's environment without the door's own variables and those in Unset,
  // then applies Env. A name in both Unset and Env ends up set.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (IsDoorVariable(entry)) continue;
    bool unset = false;
    // The "=" makes the name match whole, so unsetting TERM leaves TERMINFO alone.
    for (const std::string& name : launch.Unset) unset = unset || entry.rfind(name + "=", 0) == 0;
    if (!unset) env.push_back(entry);
  }
  // Each setting replaces earlier ones of the same name, so the last wins. This is how a Node's
  // options override its defaults, such as TOLVEX_CONSOLE=none.
  for (const auto& [name, value] : launch.Env) {
    std::string prefix = name + "=";
    for (auto it = env.begin(); it != env.end();) {
      if (it->rfind(prefix, 0) == 0)
        it = env.erase(it);
      else
        ++it;
    }
    env.push_back(prefix + value);
  }
  return env;
}

// Leaves no door running after its test. Once reaped, the pid may belong to another process, so it
// must not be signalled any more.
DoorProcess::~DoorProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

// Strings and pointer lists are built before the fork, because allocating memory in the child of a
// threaded process could hang on a lock held by another thread.
bool DoorProcess::Start(const DoorLaunch& launch) {
  std::vector<std::string> argv{launch.Binary};
  argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
  std::vector<std::string> env = DoorEnvironment(launch);
  std::vector<char*> argp = CPointers(argv);
  std::vector<char*> envp = CPointers(env);
  stderrPath_ = launch.WorkDir + "/door-output.txt";
  // Takes the door's stdout and stderr together; a second start in the same directory adds to the
  // file.
  int out = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || devNull < 0) return false;
  reaped_ = false;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::setsid();
    ::dup2(devNull, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // The signal mask survives exec, so a signal blocked in the test would otherwise stay blocked
    // in the door.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // As in a shell, 126 and 127 mean the door never ran: the first for the directory, the second
    // for a failed exec.
    if (::chdir(launch.WorkDir.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(devNull);
  // Says only that the fork worked; a binary that can't be run shows up later as exit code 127.
  return pid_ > 0;
}

// Collects the exit status if the door has ended and keeps it in status_, so WaitExit still
// returns the right code afterwards.
bool DoorProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

void DoorProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

// Returns the exit code, the same one on repeated calls. It is -1 if no door was started or if it
// had to be killed at the time limit, which also fails the test.
int DoorProcess::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto until = Deadline(timeoutMs);
  while (!reaped_) {
    pid_t r = ::waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (Clock::now() >= until) {
      ADD_FAILURE() << "the door (pid " << pid_ << ") did not end within " << timeoutMs
                    << " ms; killed. Its output:\n"
                    << Stderr();
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      reaped_ = true;
      return -1;
    }
    SleepMs(10);
  }
  return StatusCode(status_);
}

// ---------------------------------------------------------------------------

NodeOptions WithSysopTerminal(CallerLine& terminal, NodeOptions options) {
  EXPECT_TRUE(terminal.Open());
  // Goes into the options, which Launch adds after its own TOLVEX_CONSOLE=none, so this path wins.
  options.Env.emplace_back("TOLVEX_CONSOLE", terminal.SlavePath());
  options.Env.emplace_back("TERM", "xterm");
  return options;
}

Node::Node(TestBoard& board, int number, NodeOptions options)
    : Board(board), Number(number), Options(std::move(options)) {}

// Needs the line open, as the door learns the slave path from TOLVEX_FOSSIL.
DoorLaunch Node::Launch() const {
  DoorLaunch launch;
  launch.Binary = Options.Binary.empty() ? TOLVEX_BIN : Options.Binary;
  launch.Args = {std::to_string(Number)};
  launch.WorkDir = Board.NodeDir(Number);
  launch.Env = {{"RA", Board.Dir()},
                {"TOLVEX_FOSSIL", Line.SlavePath()},
                {"TOLVEX_CONSOLE", "none"},
                {"TOLVEX_CLOCK_SPEED", SpeedText(Options.ClockSpeed)}};
  launch.Env.insert(launch.Env.end(), Options.Env.begin(), Options.Env.end());
  return launch;
}

bool Node::Start() {
  // The order matters: Launch() reads the slave path that Open() sets, and a failed Open() skips
  // the launch.
  return Line.Open() && Door.Start(Launch());
}

bool Node::WaitGreeting(int timeoutMs) {
  return Line.WaitFor("Please type /? and return for help.", 0, timeoutMs) != std::string::npos;
}

int Node::Quit() {
  Type("/q\r");
  const int code = Door.WaitExit();
  // The screen is reported too, since a door that won't quit is often waiting at some prompt.
  if (code == -1)
    Line.ReportGaveUp("waiting for node " + std::to_string(Number) + " to quit", kWaitMs,
                      Line.Raw());
  return code;
}

bool Node::WaitCaughtUp(int timeoutMs) {
  // Marked before typing, so the answer to an earlier /v can't be taken for this one. Once the new
  // answer shows, the door has got as far as this input.
  size_t mark = Line.Mark();
  Type("/v\r");
  return Line.WaitFor(" Line noise filter ", mark, timeoutMs) != std::string::npos;
}

// A missing file and an empty one both count as taken.
bool MailboxTaken(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 || st.st_size == 0;
}

bool Node::WaitMailShown(int timeoutMs) {
  auto until = Deadline(timeoutMs);
  const std::string mailbox = Board.MailboxPath(Number);
  const std::string drain = mailbox.substr(0, mailbox.size() - 1) + "$";  // NODEnn.MS$
  // An empty mailbox alone isn't enough: while the .MS$ file exists, the messages are still being
  // worked on.
  if (!WaitUntil([&] { return MailboxTaken(mailbox) && !FileExists(drain); }, timeoutMs)) {
    struct stat st;
    const std::string left = ::stat(mailbox.c_str(), &st) == 0
                                 ? std::to_string(st.st_size) + " bytes in " + mailbox
                                 : "no " + mailbox;
    Line.ReportGaveUp("waiting for node " + std::to_string(Number) + "'s mailbox to be taken (" +
                          left + (FileExists(drain) ? ", " + drain + " there" : "") + ")",
                      timeoutMs, Line.Raw());
    return false;
  }
  // Taken in one turn and shown in the same: the /v comes in a later one.
  int left = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
  // The /v gets at least a second even if the mailbox used up the time, so the whole call may last
  // up to a second longer than timeoutMs.
  return WaitCaughtUp(left < 1000 ? 1000 : left);
}

bool Node::WaitUntilWaitingForALock(int timeoutMs) {
  // The namespace is spelled out because the plain name would mean this method. The helper does
  // the waiting; this one adds the caller's screen when it gives up.
  if (tvx::WaitUntilWaitingForALock(Door.Pid(), timeoutMs)) return true;
  Line.ReportGaveUp("waiting for node " + std::to_string(Number) + "'s door (pid " +
                        std::to_string(Door.Pid()) + ", " + (Door.Running() ? "running" : "ended") +
                        ") to wait for a lock",
                    timeoutMs, Line.Raw());
  return false;
}

std::unique_ptr<Node> StartCaller(TestBoard& board, int number, const ExitInfoFields& fields,
                                  NodeOptions options) {
  // The drop files must be there before the door starts and looks for them.
  EXPECT_TRUE(board.AddCaller(number, fields)) << "drop files for node " << number;
  auto node = std::make_unique<Node>(board, number, std::move(options));
  if (!node->Start()) {
    ADD_FAILURE() << "node " << number << " did not start";
    // Returned even after a failure, so a test can use the pointer without checking for null; the
    // failure is already recorded.
    return node;
  }
  if (node->Options.AwaitGreeting && !node->WaitGreeting())
    ADD_FAILURE() << "no greeting on node " << number << ". The caller saw:\n"
                  << node->Line.Text() << "\nThe door's output:\n"
                  << node->Door.Stderr() << "\nTVXERR.LOG:\n"
                  << ReadTextFile(board.NodeDir(number) + "/TVXERR.LOG");
  return node;
}

std::unique_ptr<Node> StartCaller(TestBoard& board, int number, const std::string& name,
                                  NodeOptions options) {
  return StartCaller(board, number, TestBoard::Caller(name), std::move(options));
}

// ---------------------------------------------------------------------------

bool RunProgram(const std::vector<std::string>& argvIn, std::string* out, int timeoutMs) {
  // True only if the program ends with exit code 0 in time. Copied because exec wants writable
  // strings. The default DoorLaunch gives the test's environment without the door's variables.
  std::vector<std::string> argv = argvIn;
  std::vector<std::string> env = DoorEnvironment(DoorLaunch{});
  env.push_back("LANG=C.UTF-8");
  std::vector<char*> argp = CPointers(argv);
  std::vector<char*> envp = CPointers(env);
  int pipeFds[2] = {-1, -1};
  // The child's copies made by dup2 lose the close-on-exec flag while these originals keep it, so
  // the program sees only descriptors 0 to 2 from here.
  if (out != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(devNull, 0);
    ::dup2(out != nullptr ? pipeFds[1] : devNull, 1);
    ::dup2(devNull, 2);
    ::execvpe(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(devNull);
  // While this side holds the write end, the read loop would never see the end of the output.
  if (out != nullptr) ::close(pipeFds[1]);
  if (pid < 0) {
    if (out != nullptr) ::close(pipeFds[0]);
    return false;
  }
  auto until = Deadline(timeoutMs);
  bool timedOut = false;
  if (out != nullptr) {
    out->clear();
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (left <= 0) {
        timedOut = true;
        break;
      }
      pollfd p{pipeFds[0], POLLIN, 0};
      // A poll that times out goes back to the top, where the time left is worked out again and
      // ends the loop.
      if (::poll(&p, 1, left) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      out->append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
  }
  int status = 0;
  // The end of the output isn't the end of the program, so the exit is awaited separately, within
  // the same deadline.
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (timedOut || Clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    SleepMs(5);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {
// The name the pane takes once the door in it has ended.
constexpr char kEndedTitle[] = "tvx-door-ended";
}  // namespace

TmuxScreen::TmuxScreen(int rows) : rows_(rows) {
  static int counter = 0;
  // The process id and the counter give each screen its own tmux server, so parallel test runs
  // don't meet.
  socket_ = "tvx-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  char pattern[] = "/tmp/tvx-tmux-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return;
  }
  confPath_ = pattern;
  // Derived from the unique name mkstemp made, so it is unique as well.
  exitCodePath_ = confPath_ + ".exit";
  // No status bar (the pane gets all the rows); what the door drew stays after it ends.
  const std::string conf =
      "set -g status off\nset -g remain-on-exit on\nset -g alternate-screen off\n"
      "set -g history-limit 0\n";
  ssize_t n = ::write(fd, conf.data(), conf.size());
  ::close(fd);
  EXPECT_EQ(n, static_cast<ssize_t>(conf.size()));
}

TmuxScreen::~TmuxScreen() {
  if (started_) {
    std::string socketPath;
    // Asked before kill-server, as no server is left to tell the path afterwards. The socket file
    // is then removed here in case it stays behind.
    Tmux({"display-message", "-p", "#{socket_path}"}, &socketPath);
    Tmux({"kill-server"});
    while (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
    if (!socketPath.empty()) ::unlink(socketPath.c_str());
  }
  if (!confPath_.empty()) ::unlink(confPath_.c_str());
  if (!exitCodePath_.empty()) ::unlink(exitCodePath_.c_str());
}

bool TmuxScreen::Tmux(const std::vector<std::string>& args, std::string* out) {
  // -L picks this screen's own server and -f its own settings, so neither the user's sessions nor
  // their configuration play a part.
  std::vector<std::string> argv{"tmux", "-u", "-L", socket_, "-f", confPath_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, out, 5000);
}

bool TmuxScreen::Start(const DoorLaunch& launch) {
  std::string command = "cd " + ShellQuote(launch.WorkDir) + " && env";
  // The -u options must come before the assignments, because env stops reading options at the
  // first NAME=VALUE.
  for (const char* name : {"RA", "TOLVEX_FOSSIL", "TOLVEX_CONSOLE", "TOLVEX_CLOCK_SPEED",
                           "TOLVEX_COMMON", "TOLVEX_COMMON_SIZE"})
    command += std::string(" -u ") + name;
  for (const std::string& name : launch.Unset) command += " -u " + ShellQuote(name);
  command += " LANG=C.UTF-8";
  // env applies assignments from left to right, so here too the last setting of a name wins.
  for (const auto& [name, value] : launch.Env) {
    if (name == "TOLVEX_CONSOLE") continue;  // the pane is the console
    command += " " + ShellQuote(name + "=" + value);
  }
  command += " " + ShellQuote(launch.Binary);
  for (const std::string& arg : launch.Args) command += " " + ShellQuote(arg);
  // Then the pane names itself and stays: tmux takes its output in order, so once the
  // name shows, the door's last screen is in (a pane that died at once could lose it).
  command += "; rc=$?; echo $rc > " + ShellQuote(exitCodePath_ + ".new") + " && mv " +
             ShellQuote(exitCodePath_ + ".new") + " " + ShellQuote(exitCodePath_) +
             "; printf '\\033]2;%s\\033\\\\' " + kEndedTitle + "; exec cat >/dev/null";
  // Set before the call, so the destructor also stops a server left by a start that failed or
  // timed out.
  started_ = true;
  return Tmux(
      {"new-session", "-d", "-x", "80", "-y", std::to_string(rows_), "-s", "door", command});
}

std::string TmuxScreen::Capture() {
  std::string out;
  Tmux({"capture-pane", "-p", "-t", "door"}, &out);
  return out;
}

// Keeps empty rows, unlike SplitLines, because a row's place in the list is its number on the
// screen.
std::vector<std::string> TmuxScreen::Rows() {
  std::vector<std::string> rows;
  std::string text = Capture();
  std::string current;
  for (char ch : text) {
    if (ch == '\n') {
      rows.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty()) rows.push_back(current);
  // Exactly rows_ entries even after a failed capture, so Row can index any row on the screen.
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

std::string TmuxScreen::Row(int row) {
  std::vector<std::string> rows = Rows();
  return row >= 1 && row <= rows_ ? rows[static_cast<size_t>(row - 1)] : std::string();
}

std::string TmuxScreen::Dump() {
  std::string out;
  int number = 0;
  for (const std::string& row : Rows()) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%2d|", ++number);
    out += prefix + row + "\n";
  }
  return out;
}

void TmuxScreen::ReportGaveUp(const std::string& what, int timeoutMs) {
  std::printf("%s: gave up after %d ms; the sysop's screen:\n%s", what.c_str(), timeoutMs,
              Dump().c_str());
  std::fflush(stdout);
}

bool TmuxScreen::WaitScreen(const std::string& text, int timeoutMs) {
  auto until = Deadline(timeoutMs);
  for (;;) {
    // Searches the whole capture with its line breaks, so a text running over two rows must
    // contain the newline.
    if (Capture().find(text) != std::string::npos) return true;
    if (Clock::now() >= until) break;
    SleepMs(50);
  }
  ReportGaveUp("waiting for \"" + Escaped(text) + "\" on the sysop's screen", timeoutMs);
  return false;
}

// The text may stand anywhere in the row, which counts from 1; a row off the screen is always
// empty, so only an empty text would be found there.
bool TmuxScreen::WaitRow(int row, const std::string& text, int timeoutMs) {
  auto until = Deadline(timeoutMs);
  for (;;) {
    if (Row(row).find(text) != std::string::npos) return true;
    if (Clock::now() >= until) break;
    SleepMs(50);
  }
  ReportGaveUp("waiting for \"" + Escaped(text) + "\" on row " + std::to_string(row) +
                   " of the sysop's screen",
               timeoutMs);
  return false;
}

// tmux reads an argument such as Enter as the key of that name and types other text as characters.
void TmuxScreen::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "door"};
  args.insert(args.end(), keys.begin(), keys.end());
  EXPECT_TRUE(Tmux(args));
}

int TmuxScreen::WaitExit(int timeoutMs) {
  // The exit code comes from a file the pane's shell writes: tmux 3.3a can leave the
  // pane's process unreaped, and #{pane_dead_status} empty, for good.
  auto until = Deadline(timeoutMs);
  int code = -1;
  for (;;) {
    // The pane's shell writes the code under another name and renames it, so this file is either
    // missing or complete.
    std::string text = ReadTextFile(exitCodePath_);
    if (!text.empty() && std::sscanf(text.c_str(), "%d", &code) == 1) break;
    if (Clock::now() >= until) {
      ADD_FAILURE() << "the door in the tmux pane did not end within " << timeoutMs << " ms";
      return -1;
    }
    SleepMs(50);
  }
  // Then the pane's last output is in.
  std::string title;
  // Has WaitUntil's default time, not what is left of timeoutMs. Only after the name shows is a
  // capture sure to hold the door's last screen.
  if (!WaitUntil([&] {
        return Tmux({"display-message", "-p", "-t", "door", "#{pane_title}"}, &title) &&
               title.rfind(kEndedTitle, 0) == 0;
      })) {
    ReportGaveUp("waiting for the pane's name after the door (now \"" + Escaped(title) + "\")",
                 kWaitMs);
    return -1;
  }
  return code;
}

}  // namespace tvx::e2e
