#include "platform/utf8_line.h"

#include <strings.h>

#include <string>

namespace tvx {

Utf8Line::Utf8Line(std::unique_ptr<SerialLine> line) : line_(std::move(line)) {}

bool Utf8Line::Activate(int port) {
  decoder_ = Utf8Decoder();
  encoder_ = Utf8Encoder();
  keyHeld_ = false;
  return line_->Activate(port);
}

// Half a character is no key waiting.
bool Utf8Line::CharWaiting() {
  while (!keyHeld_ && line_->CharWaiting())
    if (decoder_.Feed(line_->Receive(), heldKey_)) keyHeld_ = true;
  return keyHeld_;
}

uint8_t Utf8Line::Receive() {
  for (;;) {
    if (CharWaiting()) {
      keyHeld_ = false;
      return heldKey_;
    }
    if (!line_->Carrier()) return 0;
    // Waits for a byte, the line's loss or a signal.
    uint8_t in = line_->Receive();
    if (decoder_.Feed(in, heldKey_)) return heldKey_;
    if (in == 0) return 0;
  }
}

void Utf8Line::Send(uint8_t ch) {
  std::string out;
  encoder_.Put(ch, out);
  for (char c : out) line_->Send(static_cast<uint8_t>(c));
}

void Utf8Line::PurgeInput() {
  keyHeld_ = false;
  decoder_ = Utf8Decoder();
  line_->PurgeInput();
}

std::unique_ptr<SerialLine> InCharset(std::unique_ptr<SerialLine> line, const char* charset) {
  if (charset != nullptr && (strcasecmp(charset, "utf-8") == 0 || strcasecmp(charset, "utf8") == 0))
    return std::make_unique<Utf8Line>(std::move(line));
  return line;
}

}  // namespace tvx
