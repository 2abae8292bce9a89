// Where what the exchange takes in goes: the door's caller, or a program that joins
// the board as a node without one.
#pragma once
#include <cstdint>
#include <string>

#include "records/node_message.h"

namespace tvx {

class DoorIo;

class IncomingSink {
 public:
  virtual ~IncomingSink() = default;
  // A message from another node, in the door's attribute `colour`.
  virtual void Message(const NodeMessage& message, uint16_t colour) = 0;
  // Yak text as it came, without line framing.
  virtual void YakText(const std::string& text, uint16_t colour) = 0;
  // One line of the node's notice file NODEnn.RA (private messages, the board's word).
  virtual void NoticeLine(const std::string& line, uint16_t colour) = 0;
  // The end of a run of traffic (also of one that showed nothing): back to `colour`.
  virtual void RunEnded(uint16_t colour) = 0;
  // The node's own screen only: start-up progress, a busy area.
  virtual void LocalText(const std::string& text) = 0;
  virtual void LocalLine(const std::string& text) = 0;
  // Said to the caller as well, just before a fatal end.
  virtual void FatalLine(const std::string& text) = 0;
};

// Takes everything and keeps nothing: for a program that reads the board's tables with
// no caller, and the ground of a sink that keeps one kind of traffic.
class QuietSink : public IncomingSink {
 public:
  void Message(const NodeMessage&, uint16_t) override {}
  void YakText(const std::string&, uint16_t) override {}
  void NoticeLine(const std::string&, uint16_t) override {}
  void RunEnded(uint16_t) override {}
  void LocalText(const std::string&) override {}
  void LocalLine(const std::string&) override {}
  void FatalLine(const std::string&) override {}
};

// The door's: everything through its one road to the caller and the local screen.
class DoorSink : public IncomingSink {
 public:
  explicit DoorSink(DoorIo& io) : io_(io) {}
  void Message(const NodeMessage& message, uint16_t colour) override;
  void YakText(const std::string& text, uint16_t colour) override;
  void NoticeLine(const std::string& line, uint16_t colour) override;
  void RunEnded(uint16_t colour) override;
  void LocalText(const std::string& text) override;
  void LocalLine(const std::string& text) override;
  void FatalLine(const std::string& text) override;

 private:
  DoorIo& io_;
};

}  // namespace tvx
