// A caller's line that speaks telnet: wraps the socket's own line.
#pragma once
#include <memory>
#include <string>

#include "platform/serial_line.h"
#include "platform/telnet_codec.h"

namespace tvx {

class TelnetLine : public SerialLine {
 public:
  // `negotiate`: the connection's start is the door's, so it asks for
  // character-at-a-time mode with remote echo when the line is activated.
  TelnetLine(std::unique_ptr<SerialLine> socket, bool negotiate);

  bool Activate(int port) override;
  void Init(int baudCode) override { socket_->Init(baudCode); }
  bool CharWaiting() override;
  bool Carrier() override { return socket_->Carrier(); }
  uint8_t Receive() override;
  void Send(uint8_t ch) override;
  void Flush() override;
  void PurgeOutput() override { socket_->PurgeOutput(); }
  void PurgeInput() override;
  void Deactivate() override;
  int PollFd() const override { return socket_->PollFd(); }
  std::string FailureText() const override { return socket_->FailureText(); }

 private:
  void SendRaw(const std::string& bytes);
  void SendReplies();
  std::unique_ptr<SerialLine> socket_;
  bool negotiate_;
  TelnetDecoder decoder_;
  TelnetEncoder encoder_;
  bool keyHeld_ = false;
  uint8_t heldKey_ = 0;
};

}  // namespace tvx
