// Turns a terminal's key bytes into PC key codes (0 + scan code for extended keys).
#pragma once
#include <cstdint>
#include <deque>
#include <string>

namespace tvx {

enum ScanCode : int {
  kScanAltH = 35,
  kScanAltJ = 36,
  kScanAltL = 38,
  kScanAltX = 45,
  kScanAltC = 46,
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF5 = 63,
  kScanUp = 72,
  kScanDown = 80,
  kScanLeft = 75,
  kScanRight = 77,
};

// How long an ESC waits for the rest of a key sequence before it is the ESC key.
constexpr int kEscapeTimeoutMs = 50;

class KeyDecoder {
 public:
  // Feeds bytes as they arrive; complete keys go into the queue.
  void Feed(const std::string& bytes);
  // No more bytes came within the escape timeout: a pending lone ESC is the ESC key.
  void Timeout();
  bool Pending() const { return !buffer_.empty(); }
  bool KeyWaiting() const { return !keys_.empty(); }
  int ReadKey();  // -1 when none

 private:
  void Decode(bool final);
  // Each takes one key or sequence off the front of the buffer; false when what is there
  // must wait for more bytes (never when `final`).
  bool DecodeOne(bool final);
  bool DecodeCsi(bool final);
  bool DecodeSs3(bool final);
  void Extended(int scan);
  std::string buffer_;
  std::deque<int> keys_;
};

}  // namespace tvx
