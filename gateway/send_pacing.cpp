/*
 * Paces sending with tokens that refill by elapsed time, and spaces reconnects by doubling the
 * delay.
 */
#include "gateway/send_pacing.h"

#include <algorithm>
#include <cmath>

namespace tvx {

// The floors let a whole token fit and keep WaitMs from dividing by zero.
TokenBucket::TokenBucket(double burst, double perSecond)
    : burst_(std::max(1.0, burst)), perMs_(std::max(0.001, perSecond) / 1000.0), tokens_(burst_) {}

void TokenBucket::Refill(int64_t nowMs) {
  if (lastMs_ >= 0 && nowMs > lastMs_)
    tokens_ = std::min(burst_, tokens_ + static_cast<double>(nowMs - lastMs_) * perMs_);
  if (lastMs_ < 0 || nowMs > lastMs_) lastMs_ = nowMs;
}

bool TokenBucket::Take(int64_t nowMs) {
  Refill(nowMs);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

int64_t TokenBucket::WaitMs(int64_t nowMs) {
  Refill(nowMs);
  if (tokens_ >= 1.0) return 0;
  // Rounded up so the token is whole on waking: 0.5 tokens at 1 a second waits 500 ms.
  return static_cast<int64_t>(std::ceil((1.0 - tokens_) / perMs_));
}

int64_t ReconnectDelayMs(int attempt) {
  int64_t delay = 1000;
  // Attempt 0 gives 1000, 3 gives 8000, 6 and up 60000; stopping there prevents overflow.
  for (int i = 0; i < attempt && delay < 60000; ++i) delay *= 2;
  return std::min<int64_t>(delay, 60000);
}

}  // namespace tvx
