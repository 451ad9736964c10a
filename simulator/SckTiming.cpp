#include "SckTiming.h"

namespace simulator {

namespace {

// From this clock on a phase must last 3 cycles instead of 2.
constexpr std::uint32_t kFastClockKHz = 12000;

}  // namespace

bool SckTiming::MissesEdge(bool bRising, std::uint64_t nNowUs, std::uint32_t nKHz)
{
    const std::uint64_t nPhase = nNowUs - m_nLastEdgeUs;
    m_nLastEdgeUs = nNowUs;
    std::optional<std::uint64_t>& shortest = bRising ? m_shortestLow : m_shortestHigh;
    if (!shortest || nPhase < *shortest)
        shortest = nPhase;
    const std::uint64_t nCycles = nKHz >= kFastClockKHz ? 3 : 2;
    return m_bEnforce && nPhase * nKHz < nCycles * 1000;
}

}  // namespace simulator
