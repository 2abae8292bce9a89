// A caller's line whose terminal speaks UTF-8: wraps the line it travels on.
#pragma once
#include <memory>
#include <string>

#include "platform/translating_line.h"
#include "platform/utf8_codec.h"

namespace tvx {

class Utf8Line : public TranslatingLine {
 public:
  explicit Utf8Line(std::unique_ptr<FossilDriver> line) : TranslatingLine(std::move(line)) {}
  // A broken sequence gives no key, so a key above 127 is a character the caller sent.
  LineNoise Noise() const override { return LineNoise::Decoded; }
  void ReadsAvatar(bool on) override {
    avatar_ = on;
    encoder_.ReadsAvatar(on);
    TranslatingLine::ReadsAvatar(on);
  }

 protected:
  void Restart() override {
    decoder_ = Utf8Decoder();
    encoder_ = Utf8Encoder();
    encoder_.ReadsAvatar(avatar_);
  }
  void Decode(uint8_t in, std::string& keys) override { decoder_.Feed(in, keys); }
  void Encode(uint8_t ch, std::string& out) override { encoder_.Put(ch, out); }
  void DropPartialInput() override { decoder_ = Utf8Decoder(); }

 private:
  Utf8Decoder decoder_;
  Utf8Encoder encoder_;
  bool avatar_ = false;
};

}  // namespace tvx
