// The caller's own ways of chatting: the noise filter, and the partner while in yak. The
// commands change them; the line editor and the main loop go by them.
#pragma once
#include <cstdint>

namespace tvx {

class CallerChatState {
 public:
  bool NoiseFilterOn() const { return noiseFilterOn_; }
  void SetNoiseFilter(bool on) { noiseFilterOn_ = on; }

  // 0: not in yak.
  uint16_t YakPartner() const { return yakPartner_; }
  bool InYak() const { return yakPartner_ != 0; }
  void EnterYak(uint16_t partner) { yakPartner_ = partner; }
  void LeaveYak() { yakPartner_ = 0; }

 private:
  bool noiseFilterOn_ = true;
  uint16_t yakPartner_ = 0;
};

}  // namespace tvx
