// The real clock, shared by the host and by a simulated machine that runs
// in real time.
#pragma once

#include "Types.h"

#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock; wraps around at 2^32.
DWORD MonotonicMilliseconds();

// Microseconds of the monotonic clock.
std::uint64_t MonotonicMicroseconds();

// Nanoseconds of the monotonic clock.
std::uint64_t MonotonicNanoseconds();

// Waits awake until nMicroseconds have passed, or until the clock reaches
// deadline.
void DelayPrecisely(DWORD nMicroseconds);
void DelayUntilPrecisely(std::chrono::steady_clock::time_point deadline);

// Suspends the calling thread for at least dwMilliseconds, and not much
// longer.
void SleepPrecisely(DWORD dwMilliseconds);

}  // namespace platform
