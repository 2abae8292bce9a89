#include "platform/translating_line.h"

namespace tvx {

TranslatingLine::TranslatingLine(std::unique_ptr<FossilDriver> inner) : inner_(std::move(inner)) {}

bool TranslatingLine::Activate(int port) {
  Restart();
  DropHeldKeys();
  if (!inner_->Activate(port)) return false;
  Started();
  return true;
}

namespace {
// Bytes that make no key (a flood of telnet commands) are decoded a bounded number at a
// time: the rest stays held below, and the main loop goes round in between.
constexpr int kDecodeBudget = 4096;
}  // namespace

bool TranslatingLine::CharWaiting() {
  if (!KeysHeld()) DropHeldKeys();
  if (!KeysHeld()) ReleaseDue(held_);
  for (int budget = kDecodeBudget; !KeysHeld() && budget > 0 && inner_->CharWaiting(); --budget)
    Decode(inner_->Receive(), held_);
  return KeysHeld();
}

uint8_t TranslatingLine::Receive() {
  for (;;) {
    if (CharWaiting()) return static_cast<uint8_t>(held_[heldAt_++]);
    if (!inner_->Carrier()) return 0;
    // Waits for a byte, the line's loss or a signal.
    uint8_t in = inner_->Receive();
    Decode(in, held_);
    if (KeysHeld()) return static_cast<uint8_t>(held_[heldAt_++]);
    // A wait given up reads as 0; so does a NUL the translation drops.
    if (in == 0) return 0;
  }
}

void TranslatingLine::HoldKeys(const std::string& keys) {
  if (!KeysHeld()) DropHeldKeys();
  held_ += keys;
}

void TranslatingLine::DropHeldKeys() {
  held_.clear();
  heldAt_ = 0;
}

void TranslatingLine::Send(uint8_t ch) {
  std::string out;
  Encode(ch, out);
  SendRaw(out);
}

void TranslatingLine::SendText(const std::string& text) {
  if (!inner_->Carrier()) return;
  std::string out;
  for (char c : text) Encode(static_cast<uint8_t>(c), out);
  inner_->SendText(out);
}

void TranslatingLine::Flush() {
  std::string out;
  FinishOutput(out);
  SendRaw(out);
  inner_->Flush();
}

void TranslatingLine::PurgeInput() {
  DropHeldKeys();
  DropPartialInput();
  inner_->PurgeInput();
}

void TranslatingLine::Deactivate() {
  Flush();
  inner_->Deactivate();
}

void TranslatingLine::SendRaw(const std::string& bytes) {
  for (char c : bytes) inner_->Send(static_cast<uint8_t>(c));
}

}  // namespace tvx
