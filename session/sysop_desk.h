// The sysop's side of a node: the local keys, the status line and its pages, the time
// given or taken, the lock-out and the shell.
#pragma once
#include <cstdint>
#include <functional>

namespace tvx {

struct DoorPlatform;
class PcScreen;
class DoorIo;
class TimeLimits;
class NodeExchange;
class LineEditor;
struct SessionSettings;

class SysopDesk {
 public:
  // The session's endings the sysop's keys call for: exit the caller, leave the chat.
  struct Endings {
    std::function<void()> ExitUser;
    std::function<void()> LeaveChat;
  };
  SysopDesk(DoorPlatform& platform, PcScreen& screen, DoorIo& io, TimeLimits& limits,
            NodeExchange& exchange, LineEditor& editor, const SessionSettings& settings,
            Endings endings);

  // One key from the local keyboard: an ordinary one goes to the line editor, an
  // extended one to its entry in the sysop's key table (none: a beep).
  void HandleLocalKey();
  void RunKey(int scanCode);
  void ShowStatusPage(int page);
  void DrawStatusLine();
  void AdjustTime(int direction);
  void LockOut();
  // Alt-J: the shell, or a beep where the local screen may be a caller's.
  void ShellKey();
  void Beep();
  void ExitUser();
  void LeaveChat();

 private:
  bool ShellKeyAllowed() const;
  void DosShell();
  DoorPlatform& platform_;
  PcScreen& screen_;
  DoorIo& io_;
  TimeLimits& limits_;
  NodeExchange& exchange_;
  LineEditor& editor_;
  const SessionSettings& settings_;
  Endings endings_;
  int statusPage_ = 0;
};

}  // namespace tvx
