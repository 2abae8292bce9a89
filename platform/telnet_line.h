// A caller's line that speaks telnet: wraps the socket's own line.
#pragma once
#include <memory>
#include <string>

#include "platform/telnet_codec.h"
#include "platform/translating_line.h"

namespace tvx {

class TelnetLine : public TranslatingLine {
 public:
  // `negotiate`: the connection's start is the door's, so it asks for
  // character-at-a-time mode with remote echo when the line is activated.
  TelnetLine(std::unique_ptr<FossilDriver> socket, bool negotiate);

 protected:
  void Restart() override;
  void Started() override;
  // Commands make no key; their answers go out at once.
  void Decode(uint8_t in, std::string& keys) override;
  void Encode(uint8_t ch, std::string& out) override { encoder_.Put(ch, out); }
  void FinishOutput(std::string& out) override { encoder_.Finish(out); }

 private:
  bool negotiate_;
  TelnetDecoder decoder_;
  TelnetEncoder encoder_;
};

}  // namespace tvx
