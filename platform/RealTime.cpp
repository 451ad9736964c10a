#include "RealTime.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;
// A sleeper wakes up to a few hundred microseconds late on a busy or
// virtual machine, and a program run is 2048 sleeps of 4 ms: the last
// stretch of each is waited out awake, so the run takes the time its waits
// add up to.
constexpr auto kAwakeStretch = std::chrono::microseconds(200);
}  // namespace

DWORD MonotonicMilliseconds()
{
    const auto now = Clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint64_t MonotonicMicroseconds()
{
    const auto now = Clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::uint64_t MonotonicNanoseconds()
{
    const auto now = Clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void DelayUntilPrecisely(Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
    }
}

void DelayPrecisely(DWORD nMicroseconds)
{
    const auto deadline = Clock::now() + std::chrono::microseconds(nMicroseconds);
    while (Clock::now() < deadline) {
    }
}

void SleepPrecisely(DWORD dwMilliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    if (std::chrono::milliseconds(dwMilliseconds) > kAwakeStretch)
        std::this_thread::sleep_until(deadline - kAwakeStretch);
    while (Clock::now() < deadline)
        std::this_thread::yield();
}

}  // namespace platform
