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
  std::string buffer_;
  std::deque<int> keys_;
};

}  // namespace tvx
