// The one road to the caller and the local screen: FOSSIL link and dual output.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "doorio/door_modes.h"

namespace tvx {

class FossilDriver;
class PcScreen;
class Console;

class DoorIo {
 public:
  // Goes by `modes` as they stand at each print.
  DoorIo(FossilDriver& line, PcScreen& screen, Console& console, const DoorModes& modes);

  // Link.
  bool OpenFossil(int port);
  // The device and the system's reason when OpenFossil found no driver.
  std::string FossilFailureText() const;
  void FossilInit(int port, int code);
  // The caller's character set, where the line learns it per caller.
  void LearnCharset();
  void CloseFossil();
  bool CarrierPresent();
  bool RemoteCharWaiting();
  uint8_t FossilReceive();
  void FossilPurgeOutput();

  // Output, caller and local screen alike.
  void PrintText(const std::string& text);
  void PrintLine(const std::string& text);
  // Text that came from another node or from the board's files: it must not be able
  // to control the caller's terminal.
  void PrintForeignText(const std::string& text);
  void PrintForeignLine(const std::string& text);
  void PutChar(uint8_t ch);
  void ClearScreen();
  void ApplyColour(uint16_t attr);
  void MoveCursor(int n, int direction);
  void PlaceCursor(int col, int row);
  void ClearToLineEnd();
  void PrintAvatarText(const std::string& text);
  void PrintAvatarLine(const std::string& text);

  // Local screen only (progress lines, fatal messages, some notices).
  void LocalText(const std::string& text);
  void LocalLine(const std::string& text);
  // Draws the model on the sysop's terminal and pushes the caller's bytes out.
  void Flush();

  // Waits for a key from the caller or the local keyboard (display files).
  uint8_t ReadDoorKey();
  // Called after each key ReadDoorKey handles: time slice and minute warnings.
  std::function<void()> AfterDoorKey;

  const DoorModes& Modes() const { return modes_; }
  bool LocalMode() const { return modes_.LocalMode; }
  bool AnsiMode() const { return modes_.AnsiMode; }
  bool AvatarMode() const { return modes_.AvatarMode; }

  bool FossilPresent = false;
  uint16_t TextColour = 7;
  uint16_t SentColour = 0;

  PcScreen& Screen() { return screen_; }
  Console& LocalConsole() { return console_; }
  FossilDriver& Line() { return line_; }

  // The caller's bytes go out at the end of every print; prints made inside
  // another print (the text of a line, the pieces of AVATAR text), or inside a
  // batch (a turn's echoes, a drain's lines), wait for the outermost to end.
  // Waiting for a key lets them go first.
  class PrintScope;

 private:
  // The local screen gets text, the caller callerText in the terminal's form.
  void PrintBoth(const std::string& text, const std::string& callerText);
  void FossilSend(uint8_t ch);
  void FossilSendText(const std::string& text);
  // A line that translates the door's bytes learns, before they go, whether the
  // caller's terminal reads AVATAR commands (the modes may change during a session).
  void TellLineTheForm();
  FossilDriver& line_;
  PcScreen& screen_;
  Console& console_;
  const DoorModes& modes_;
  // With nobody at the node's screen, the caller's text is not copied into its model.
  const bool localShown_;
  int beepsRung_ = 0;
  int printDepth_ = 0;
  int formTold_ = -1;  // -1: not yet told
};

class DoorIo::PrintScope {
 public:
  explicit PrintScope(DoorIo& io);
  ~PrintScope();
  PrintScope(const PrintScope&) = delete;
  PrintScope& operator=(const PrintScope&) = delete;

 private:
  DoorIo& io_;
};

}  // namespace tvx
