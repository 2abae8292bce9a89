// The caller's input line: echo, editing, the noise filter and the wrap.
#pragma once
#include <cstdint>
#include <string>

#include "commands/caller_chat_state.h"
#include "commands/command_settings.h"
#include "commands/escape_filter.h"
#include "platform/fossil_driver.h"

namespace tvx {

class DoorIo;

// Where the editor hands what the caller typed: the command table, or a recorder in tests.
class LineTaker {
 public:
  virtual ~LineTaker() = default;
  // A finished line, never empty.
  virtual void TakeLine(const std::string& line) = 0;
  // In yak the line is bypassed: each key as it comes.
  virtual void TakeYakKey(uint8_t ch) = 0;
};

class LineEditor {
 public:
  // Goes by the caller's noise filter and yak as `chat` has them, wraps at the settings'
  // line length.
  LineEditor(DoorIo& io, LineTaker& taker, const CallerChatState& chat,
             const CommandSettings& settings);

  // A byte from the caller's line (already received).
  void OnRemoteChar(uint8_t ch);
  // The caller's line held an ESC, or a sequence under way, and nothing followed in time.
  void OnRemoteTimeout();
  bool RemoteEscapePending() const { return escapes_.Pending(); }
  // An ordinary key from the local keyboard.
  void OnLocalChar(uint8_t ch);
  void EditLine(uint8_t ch);
  // Leaving yak starts a fresh line.
  void ClearLine();

  std::string InputLine;
  // Set by a byte that edits the line, clear again once it is empty.
  bool CallerTyping = false;

 private:
  void TakeRemoteKey(uint8_t ch);
  void Wrap();
  void HandOn(const std::string& line);
  EscapeFilter escapes_;
  bool crLast_ = false;  // the caller's last byte was CR
  DoorIo& io_;
  LineTaker& taker_;
  const CallerChatState& chat_;
  const CommandSettings& settings_;
};

// ACK, BEL, VT and CAN are echoed but never enter the line.
bool KeptOutOfLine(uint8_t ch);
// What the noise filter lets through from a line that may bring `noise`.
bool PassesNoiseFilter(uint8_t ch, LineNoise noise);

}  // namespace tvx
