// The one steady clock for deadlines and timeouts: it never jumps with the wall clock.
#pragma once
#include <cstdint>

namespace tvx {

int64_t MonotonicNanos();
int64_t MonotonicMs();

}  // namespace tvx
