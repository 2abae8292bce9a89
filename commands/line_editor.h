// The caller's input line: echo, editing, the noise filter and the wrap.
#pragma once
#include <cstdint>
#include <string>

#include "platform/serial_line.h"

namespace tvx {

class DoorIo;
class ChatCommands;

class LineEditor {
 public:
  LineEditor(DoorIo& io, ChatCommands& commands);

  // A byte from the caller's line (already received).
  void OnRemoteChar(uint8_t ch);
  // An ordinary key from the local keyboard.
  void OnLocalChar(uint8_t ch);
  void EditLine(uint8_t ch);
  // Leaving yak starts a fresh line.
  void ClearLine();

  std::string InputLine;
  uint16_t MaxLineLength = 72;
  // Set by a byte that edits the line, clear again once it is empty.
  bool CallerTyping = false;
  bool NoiseFilterOn = true;
  uint16_t YakPartner = 0;

 private:
  void Wrap();
  bool crLast_ = false;  // the caller's last byte was CR
  DoorIo& io_;
  ChatCommands& commands_;
};

// ACK, BEL, VT and CAN are echoed but never enter the line.
bool KeptOutOfLine(uint8_t ch);
// What the noise filter lets through from a line that may bring `noise`.
bool PassesNoiseFilter(uint8_t ch, LineNoise noise);

}  // namespace tvx
