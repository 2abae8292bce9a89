// A caller's line whose terminal speaks UTF-8: wraps the line it travels on.
#pragma once
#include <memory>
#include <string>

#include "platform/serial_line.h"
#include "platform/utf8_codec.h"

namespace tvx {

class Utf8Line : public SerialLine {
 public:
  explicit Utf8Line(std::unique_ptr<SerialLine> line);

  bool Activate(int port) override;
  void Init(int baudCode) override { line_->Init(baudCode); }
  bool CharWaiting() override;
  bool Carrier() override { return line_->Carrier(); }
  uint8_t Receive() override;
  void Send(uint8_t ch) override;
  void Flush() override { line_->Flush(); }
  void PurgeOutput() override { line_->PurgeOutput(); }
  void PurgeInput() override;
  void Deactivate() override { line_->Deactivate(); }
  int PollFd() const override { return line_->PollFd(); }
  std::string FailureText() const override { return line_->FailureText(); }

 private:
  std::unique_ptr<SerialLine> line_;
  Utf8Decoder decoder_;
  Utf8Encoder encoder_;
  bool keyHeld_ = false;
  uint8_t heldKey_ = 0;
};

// The line in the character set named by TOLVEX_CHARSET: "utf-8" (or "utf8", any
// case) wraps it; anything else, or nothing, is the PC's own set.
std::unique_ptr<SerialLine> InCharset(std::unique_ptr<SerialLine> line, const char* charset);

}  // namespace tvx
