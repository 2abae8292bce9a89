// A caller's line in memory: tests queue input bytes and read what was sent.
#pragma once
#include <deque>
#include <string>

#include "platform/fossil_driver.h"

namespace tvx {

// Plays the caller's serial line in memory. Type fills the input queue that CharWaiting and
// Receive drain, while bytes from Send gather in Pending until Flush moves them to Sent, so
// PurgeOutput drops just what has not been flushed. Tests set the public fields to choose whether
// the line answers, has carrier or reports noise, and read the counters to see how it was used.
class FakeFossilDriver : public FossilDriver {
 public:
  bool Activate(int port) override {
    Port = port;
    Active = Answers;
    return Answers;
  }
  void Init(int baudCode) override { BaudCodeSet = baudCode; }
  bool CharWaiting() override { return !Input.empty(); }
  bool Carrier() override {
    ++CarrierLooks;
    return CarrierUp;
  }
  uint8_t Receive() override {
    // An empty queue gives 0, the same as a queued zero byte; CharWaiting tells the two apart.
    if (Input.empty()) return 0;
    uint8_t ch = static_cast<uint8_t>(Input.front());
    Input.pop_front();
    return ch;
  }
  void Send(uint8_t ch) override { Pending.push_back(static_cast<char>(ch)); }
  void Flush() override {
    Sent += Pending;
    Pending.clear();
  }
  void PurgeOutput() override {
    Pending.clear();
    ++Purges;
  }
  void PurgeInput() override { Input.clear(); }
  void Deactivate() override {
    Flush();
    Active = false;
  }
  int PollFd() const override { return -1; }
  std::string FailureText() const override { return Answers ? std::string() : Failure; }
  LineNoise Noise() const override { return NoiseKind; }
  bool LoneLfEndsLine() const override { return LfEndsLine; }

  void Type(const std::string& bytes) { Input.insert(Input.end(), bytes.begin(), bytes.end()); }
  // Everything sent so far, buffered or not; clears it.
  std::string TakeSent() {
    Flush();
    std::string out;
    // The swap empties Sent as well.
    out.swap(Sent);
    return out;
  }

  bool Answers = true;
  std::string Failure = "/dev/ttyS1: No such file or directory";  // when it does not answer
  bool Active = false;
  bool CarrierUp = true;
  int Port = -1;
  int BaudCodeSet = -1;
  int Purges = 0;
  int CarrierLooks = 0;
  LineNoise NoiseKind = LineNoise::Modem;
  bool LfEndsLine = false;
  std::deque<char> Input;
  std::string Pending, Sent;
};

}  // namespace tvx
