// The telnet rules on a caller's socket, as bytes in and bytes out with no I/O.
// Its own rather than a library's: the door needs three options, byte by byte, and a
// decoder it can fuzz and bound (no callbacks, no allocation per command).
#pragma once
#include <cstdint>
#include <string>

namespace tvx {

constexpr uint8_t kTelnetIac = 255, kTelnetDont = 254, kTelnetDo = 253, kTelnetWont = 252,
                  kTelnetWill = 251, kTelnetSb = 250, kTelnetSe = 240;
constexpr uint8_t kTelnetBinary = 0, kTelnetEcho = 1, kTelnetSuppressGoAhead = 3;

// What the door asks for when the connection's start is its own: it echoes, there
// are no go-aheads (the caller's client sends each key as it is typed), and bytes
// above 127 pass both ways (a client that strips the eighth bit turns a UTF-8
// character into its own commands).
std::string TelnetOpening();

// Turns the caller's stream into the keys it carries. Commands and negotiations
// never come out as data; answers to them collect in Replies for the line to send.
class TelnetDecoder {
 public:
  // Feeds one received byte; true when it is a data byte, given in `data`.
  bool Feed(uint8_t in, uint8_t& data);
  // Answers to negotiations, taken by the caller of Feed.
  std::string Replies;
  // The door has sent TelnetOpening: the options it offered count as agreed.
  void OfferedOpening();
  // The stream goes on after an Enter read by somebody else (the board's own prompt):
  // the LF or NUL that may end it is no key.
  void AfterEnter();

 private:
  enum class State { Data, AfterCr, Iac, Option, Sub, SubIac };
  void Negotiate(uint8_t verb, uint8_t option);
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool echoOn_ = false, sgaOn_ = false, binaryOn_ = false;  // options the door does
  bool clientSgaOn_ = false, clientBinaryOn_ = false;       // options the client does
};

// Escapes the door's bytes for the socket: IAC doubled, a CR not followed by LF
// sent as CR NUL. Holds a CR until it sees what follows it (Finish lets it go).
class TelnetEncoder {
 public:
  void Put(uint8_t ch, std::string& out);
  void Finish(std::string& out);

 private:
  bool crHeld_ = false;
};

}  // namespace tvx
