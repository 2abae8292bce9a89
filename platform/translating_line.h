// A caller's line laid over another one, translating what passes: keys are decoded
// from the bytes that come in, the door's bytes encoded on their way out.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fossil_driver.h"

namespace tvx {

class TranslatingLine : public FossilDriver {
 public:
  explicit TranslatingLine(std::unique_ptr<FossilDriver> inner);

  bool Activate(int port) override;
  void Init(int baudCode) override { inner_->Init(baudCode); }
  // Bytes that make no key yet (half a character, a command) are no key waiting.
  bool CharWaiting() override;
  bool Carrier() override { return inner_->Carrier(); }
  uint8_t Receive() override;
  void Send(uint8_t ch) override;
  void SendText(const std::string& text) override;
  void Flush() override;
  void PurgeOutput() override { inner_->PurgeOutput(); }
  void PurgeInput() override;
  void Deactivate() override;
  int PollFd() const override { return inner_->PollFd(); }
  void QuietSinceWait(bool quiet) override { inner_->QuietSinceWait(quiet); }
  void ReadsAvatar(bool on) override { inner_->ReadsAvatar(on); }
  bool InputHeld() const override { return KeysHeld() || inner_->InputHeld(); }
  std::string FailureText() const override { return inner_->FailureText(); }
  LineNoise Noise() const override { return inner_->Noise(); }
  bool LoneLfEndsLine() const override { return inner_->LoneLfEndsLine(); }

 protected:
  // A fresh start of the translation, then what goes out first on the new line.
  virtual void Restart() = 0;
  virtual void Started() {}
  // One byte in; the keys it completes are appended to `keys`.
  virtual void Decode(uint8_t in, std::string& keys) = 0;
  virtual void Encode(uint8_t ch, std::string& out) = 0;
  // What Encode still holds back, let go at a flush.
  virtual void FinishOutput(std::string&) {}
  virtual void DropPartialInput() {}
  // Keys a translation held back for what might follow and lets go now that their time
  // is up, appended to `keys`.
  virtual void ReleaseDue(std::string&) {}
  // Keys made outside Decode (read while the translation waited for an answer), in order.
  void HoldKeys(const std::string& keys);
  // Straight onto the line below, untranslated.
  void SendRaw(const std::string& bytes);
  FossilDriver& Inner() { return *inner_; }

 private:
  bool KeysHeld() const { return heldAt_ < held_.size(); }
  void DropHeldKeys();
  std::unique_ptr<FossilDriver> inner_;
  // Keys decoded and not yet received: a byte may complete several.
  std::string held_;
  size_t heldAt_ = 0;
};

}  // namespace tvx
