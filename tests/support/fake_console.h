// A sysop keyboard in memory.
#pragma once
#include <deque>

#include "platform/console.h"

namespace tvx {

// Keys a test pushes come back in order through ReadKey, while refreshes and beeps are counted and
// a dropped terminal is flagged for the test to check.
class FakeConsole : public Console {
 public:
  void Refresh(const PcScreen&) override { ++Refreshes; }
  bool KeyWaiting() override { return !Keys.empty(); }
  int ReadKey() override {
    if (Keys.empty()) return -1;
    int k = Keys.front();
    Keys.pop_front();
    return k;
  }
  void Beep() override { ++Beeps; }
  void Suspend() override {}
  void Resume() override {}
  int PollFd() const override { return -1; }
  void DropTerminal() override { TerminalDropped = true; }

  void Press(int key) { Keys.push_back(key); }
  // An extended key takes two reads: 0 first, then the scan code.
  void PressExtended(int scan) {
    Keys.push_back(0);
    Keys.push_back(scan);
  }

  std::deque<int> Keys;
  int Beeps = 0;
  int Refreshes = 0;
  bool TerminalDropped = false;
};

}  // namespace tvx
