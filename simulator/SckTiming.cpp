#include "SckTiming.h"

namespace simulator {

namespace {

// From this clock on a phase must last 3 cycles instead of 2.
constexpr std::uint32_t kFastClockKHz = 12000;
// A cycle at 1 kHz, in nanoseconds.
constexpr std::uint64_t kNanosecondsPerKHzCycle = 1000000;

}  // namespace

bool SckTiming::MissesEdge(const ChipFacts& chip, bool bRising, std::uint64_t nNowNs, std::uint32_t nKHz)
{
    const std::uint64_t nPhase = nNowNs - m_nLastEdgeNs;
    m_nLastEdgeNs = nNowNs;
    std::optional<std::uint64_t>& shortest = bRising ? m_shortestLow : m_shortestHigh;
    if (!shortest || nPhase < *shortest)
        shortest = nPhase;
    // A rising edge ends a low phase.
    const std::uint8_t nOwnCycles = bRising ? chip.nSckLowCycles : chip.nSckHighCycles;
    std::uint64_t nCycles = nKHz >= kFastClockKHz ? 3 : 2;
    if (nOwnCycles != 0)
        nCycles = nOwnCycles;
    return m_bEnforce && nPhase * nKHz < nCycles * kNanosecondsPerKHzCycle;
}

}  // namespace simulator
