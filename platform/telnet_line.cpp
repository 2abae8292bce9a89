#include "platform/telnet_line.h"

namespace tvx {

TelnetLine::TelnetLine(std::unique_ptr<FossilDriver> socket, bool negotiate)
    : TranslatingLine(std::move(socket)), negotiate_(negotiate) {}

void TelnetLine::Restart() {
  decoder_ = TelnetDecoder();
  encoder_ = TelnetEncoder();
  // A board that negotiated the start has read the caller's answers up to an Enter.
  if (!negotiate_) decoder_.AfterEnter();
}

void TelnetLine::Started() {
  if (!negotiate_) return;
  SendRaw(TelnetOpening());
  decoder_.OfferedOpening();
  Inner().Flush();
}

void TelnetLine::Decode(uint8_t in, std::string& keys) {
  uint8_t key = 0;
  if (decoder_.Feed(in, key)) keys += static_cast<char>(key);
  if (!decoder_.Replies.empty()) {
    SendRaw(decoder_.Replies);
    decoder_.Replies.clear();
    Inner().Flush();
  }
}

}  // namespace tvx
