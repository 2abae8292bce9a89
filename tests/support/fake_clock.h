// A tick clock the test moves by hand.
#pragma once
#include <ctime>

#include "platform/tick_clock.h"

namespace tvx {

class FakeClock : public TickClock {
 public:
  int32_t TickCount() override { return Now; }
  std::tm LocalTime() override { return Wall; }
  void WaitSeconds(int32_t seconds) override {
    Now += seconds * 18;
    ++Waits;
  }
  double MillisPerTick() const override { return TickMillis; }

  int32_t Now = 1000;
  std::tm Wall{};
  int Waits = 0;
  double TickMillis = 0;
};

}  // namespace tvx
