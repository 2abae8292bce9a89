#include "platform/telnet_line.h"

namespace tvx {

TelnetLine::TelnetLine(std::unique_ptr<SerialLine> socket, bool negotiate)
    : socket_(std::move(socket)), negotiate_(negotiate) {}

bool TelnetLine::Activate(int port) {
  decoder_ = TelnetDecoder();
  encoder_ = TelnetEncoder();
  keyHeld_ = false;
  if (!socket_->Activate(port)) return false;
  if (negotiate_) {
    SendRaw(TelnetOpening());
    decoder_.OfferedOpening();
    socket_->Flush();
  }
  return true;
}

void TelnetLine::SendRaw(const std::string& bytes) {
  for (char c : bytes) socket_->Send(static_cast<uint8_t>(c));
}

void TelnetLine::SendReplies() {
  if (decoder_.Replies.empty()) return;
  SendRaw(decoder_.Replies);
  decoder_.Replies.clear();
  socket_->Flush();
}

// Reads through commands until a key is there or the socket has nothing more:
// a stream of negotiation alone is no key waiting.
bool TelnetLine::CharWaiting() {
  while (!keyHeld_ && socket_->CharWaiting()) {
    uint8_t in = socket_->Receive();
    if (decoder_.Feed(in, heldKey_)) keyHeld_ = true;
    SendReplies();
  }
  return keyHeld_;
}

uint8_t TelnetLine::Receive() {
  for (;;) {
    if (CharWaiting()) {
      keyHeld_ = false;
      return heldKey_;
    }
    if (!socket_->Carrier()) return 0;
    // Waits for a byte, the line's loss or a signal.
    uint8_t in = socket_->Receive();
    bool key = decoder_.Feed(in, heldKey_);
    SendReplies();
    if (key) return heldKey_;
    // A wait given up reads as 0; so does the NUL after a CR, dropped here.
    if (in == 0) return 0;
  }
}

void TelnetLine::Send(uint8_t ch) {
  std::string out;
  encoder_.Put(ch, out);
  SendRaw(out);
}

void TelnetLine::Flush() {
  std::string out;
  encoder_.Finish(out);
  SendRaw(out);
  socket_->Flush();
}

void TelnetLine::PurgeInput() {
  keyHeld_ = false;
  socket_->PurgeInput();
}

void TelnetLine::Deactivate() {
  Flush();
  socket_->Deactivate();
}

}  // namespace tvx
