// The SCK phases a simulated chip sees in programming mode: the shortest
// high and low phase are recorded, and with enforcement on, a phase shorter
// than its data sheet's minimum (2 chip clock cycles, 3 from 12 MHz, or
// the chip's own counts) makes the chip miss the edge that ends it.
#pragma once

#include "ChipFacts.h"

#include <cstdint>
#include <optional>

namespace simulator {

class SckTiming {
public:
    void SetEnforce(bool bEnforce) { m_bEnforce = bEnforce; }
    // Programming mode began at nNowNs (nanoseconds): the first phase runs
    // from there.
    void Start(std::uint64_t nNowNs) { m_nLastEdgeNs = nNowNs; }
    // Records the phase an SCK edge at nNowNs ends (a rising edge ends a
    // low phase, a falling edge a high one); true: the phase was too short
    // for the chip running at nKHz and enforcement is on.
    bool MissesEdge(const ChipFacts& chip, bool bRising, std::uint64_t nNowNs, std::uint32_t nKHz);
    // The shortest phases seen so far, in nanoseconds; nullopt: none yet.
    std::optional<std::uint64_t> ShortestHighNs() const { return m_shortestHigh; }
    std::optional<std::uint64_t> ShortestLowNs() const { return m_shortestLow; }

private:
    bool m_bEnforce = false;
    std::uint64_t m_nLastEdgeNs = 0;
    std::optional<std::uint64_t> m_shortestHigh;
    std::optional<std::uint64_t> m_shortestLow;
};

}  // namespace simulator
