// The real clock, shared by the host and by a simulated machine that runs
// in real time.
#pragma once

#include "Types.h"

namespace platform {

// Milliseconds of the monotonic clock; wraps around at 2^32.
DWORD MonotonicMilliseconds();

// Suspends the calling thread for at least dwMilliseconds, and not much
// longer.
void SleepPrecisely(DWORD dwMilliseconds);

}  // namespace platform
