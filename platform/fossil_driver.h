// The caller's line: what a FOSSIL driver gave the door, on a Linux device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace tvx {

// What may come in on a line that nobody typed.
enum class LineNoise {
  Modem,    // a serial port's modem: any byte may be noise
  None,     // a socket, a pseudo-terminal, standard input: every byte was sent
  Decoded,  // every key above 127 is a whole character a translation decoded
};

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // Opens the device of the port; false when nothing answers ("no driver").
  virtual bool Activate(int port) = 0;
  // Raw 8N1 at the FOSSIL speed code (terminals only; other devices are left alone).
  virtual void Init(int baudCode) = 0;
  virtual bool CharWaiting() = 0;
  // Not hung up (no hang-up, EOF or I/O error seen) and, on a serial port, DCD up.
  virtual bool Carrier() = 0;
  // Waits for one byte; 0 when the line is lost meanwhile or a signal arrives.
  virtual uint8_t Receive() = 0;
  // Into the transmit buffer; written out when it fills and at Flush.
  virtual void Send(uint8_t ch) = 0;
  // A text into the transmit buffer, as Send puts each byte, when the carrier holds.
  virtual void SendText(const std::string& text) {
    if (!Carrier()) return;
    for (char c : text) Send(static_cast<uint8_t>(c));
  }
  virtual void Flush() = 0;
  virtual void PurgeOutput() = 0;
  virtual void PurgeInput() = 0;
  // Flushes and closes; the line's settings stay as they are.
  virtual void Deactivate() = 0;
  // Descriptor to wait on for input, or -1.
  virtual int PollFd() const = 0;
  // The wait just before found nothing on PollFd: until told otherwise, asking whether a
  // byte waits (or a hang-up came) needs no call of its own. A line without one asks anyway.
  virtual void QuietSinceWait(bool) {}
  // The caller's terminal reads AVATAR commands: a line that translates the door's
  // bytes passes their parameters untranslated only then.
  virtual void ReadsAvatar(bool) {}
  // Input taken from the device and not yet received: no wait on PollFd sees it.
  virtual bool InputHeld() const { return false; }
  // A line that sets its character set per caller asks an ANSI terminal how it draws
  // UTF-8, waiting a bounded time for the answer; any other line ignores it.
  virtual void LearnCharset(bool) {}
  // Input held back for what may follow it: in this many ms it is a key even without;
  // -1 when nothing is held.
  virtual int HeldInputDueMs() const { return -1; }
  // Why the last Activate failed: the device it tried and the system's reason.
  virtual std::string FailureText() const = 0;
  virtual LineNoise Noise() const { return LineNoise::Modem; }
  // LF not after CR is Enter: raw clients on a socket end their lines so, and on a
  // pseudo-terminal or standard input it is Ctrl-J, Enter in every cooked terminal. A
  // modem's terminal sends CR, and a LF of its own is a line feed or noise.
  virtual bool LoneLfEndsLine() const { return false; }
};

// The device named by TOLVEX_FOSSIL: a path (with %d for the port), "stdio", "fd:N",
// "tcp:HOST:PORT" (connect to a server on this machine), or any of them after
// "telnet:" for a line that speaks telnet ("telnet:N" for descriptor N);
// "telnet-handed:N" is a telnet socket whose start the board has negotiated.
std::unique_ptr<FossilDriver> MakeFossilDriver(const std::string& device);

}  // namespace tvx
