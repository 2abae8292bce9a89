// The sysop's terminal: draws the screen model and delivers PC key codes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvx {

class PcScreen;

class Console {
 public:
  virtual ~Console() = default;
  // Brings the terminal up to date with the model.
  virtual void Refresh(const PcScreen& screen) = 0;
  virtual bool KeyWaiting() = 0;
  // An ordinary key is its character code; an extended key gives 0, then its scan code.
  virtual int ReadKey() = 0;
  virtual void Beep() = 0;
  // Gives the terminal back (for the sysop's shell) and takes it again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  virtual int PollFd() const = 0;
  // Whether anybody sees what is drawn: when not, the model need not be kept.
  virtual bool Shown() const { return true; }
  // As for the caller's line: the wait just before found no key on PollFd.
  virtual void QuietSinceWait(bool) {}
  // The terminal has gone away: nothing more is drawn on it or read from it, and
  // nothing is given back to it at the end.
  virtual void DropTerminal() = 0;
};

// Which row of the model (1-25, 0 for none) each of a terminal's rows shows. Below a
// window that ends at row 23, rows 24 and 25 are the status line and take the
// terminal's last two rows; the rows above take the rest, from the top, and on a
// terminal too short for them those around the cursor.
std::vector<int> ModelRowsOnTerminal(int terminalRows, const PcScreen& screen);

// No local screen: nothing is drawn, no keys arrive.
std::unique_ptr<Console> MakeNullConsole();
// ncurses on a terminal device (path), or on standard input/output when empty.
std::unique_ptr<Console> MakeTerminalConsole(const std::string& device);
// What TOLVEX_CONSOLE (`wanted`) asks for; callerOnStdio keeps the console off the
// caller's line, also when TOLVEX_CONSOLE names that very terminal.
std::unique_ptr<Console> MakeConsole(const std::string& wanted, bool callerOnStdio);
// The console's terminal is the door's standard input or output (on a board that runs
// doors on a pseudo-terminal, perhaps a caller's).
bool ConsoleOnStandardIo(const Console& console);

}  // namespace tvx
