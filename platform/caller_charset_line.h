// A caller's line whose character set is learnt per caller: typed text is UTF-8 where it
// is sound UTF-8 and PC bytes otherwise, and the door's bytes go out in the set the
// caller's terminal was found to draw (the PC's own until something says otherwise).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/charset_probe.h"
#include "platform/translating_line.h"
#include "platform/typed_text_decoder.h"
#include "platform/utf8_codec.h"

namespace tvx {

class CallerCharsetLine : public TranslatingLine {
 public:
  // On a serial port a modem's noise could pass for UTF-8 and a question could be
  // answered by nobody: the line stays as it is there unless `evenOnSerialPort`.
  CallerCharsetLine(std::unique_ptr<FossilDriver> line, bool evenOnSerialPort)
      : TranslatingLine(std::move(line)), evenOnSerialPort_(evenOnSerialPort) {}
  void LearnCharset(bool ansi) override;
  int HeldInputDueMs() const override;
  void ReadsAvatar(bool on) override {
    avatar_ = on;
    encoder_.ReadsAvatar(on);
    TranslatingLine::ReadsAvatar(on);
  }
  bool SendsUtf8() const { return utf8Out_; }

 protected:
  void Restart() override;
  void Started() override;
  void Decode(uint8_t in, std::string& keys) override;
  void Encode(uint8_t ch, std::string& out) override;
  void DropPartialInput() override;
  void ReleaseDue(std::string& keys) override;

 private:
  void Take(uint8_t in, std::string& keys);
  bool Holding() const { return reports_.Holding() || decoder_.Holding(); }

  bool evenOnSerialPort_;
  bool learning_ = false;  // per caller; else every byte passes as it is
  bool utf8Out_ = false;
  bool asked_ = false;
  bool avatar_ = false;
  CursorReportFilter reports_;
  TypedTextDecoder decoder_;
  Utf8Encoder encoder_;
  int64_t heldSince_ = 0;
};

// The line in the character set named by TOLVEX_CHARSET: "utf-8" (or "utf8", any case)
// for UTF-8 always, "cp437" (or "pc") for the PC's own set always, "auto" for the set
// learnt per caller on any line; unset or empty, learnt per caller except on a serial port.
std::unique_ptr<FossilDriver> InCharset(std::unique_ptr<FossilDriver> line, const char* charset);

}  // namespace tvx
