#include "ChipClock.h"

namespace {

// From this clock on a phase must last 3 cycles instead of 2.
constexpr std::uint32_t kFastClockHz = 12000000;
constexpr std::uint32_t kCkdiv8Divisor = 8;

bool IsProgrammed(const FuseBytes& fuses, const FuseBit& bit)
{
    return bit.bPresent && ((fuses[static_cast<std::size_t>(bit.byte)] >> bit.nBit) & 1) == 0;
}

}  // namespace

std::uint32_t FuseClockHz(const PartInfo& part, const FuseBytes& fuses)
{
    const ClockSelect& clock = part.clock;
    if (!part.HasFuses())
        return 0;
    const unsigned nSelect = fuses[static_cast<std::size_t>(clock.byte)] & clock.byMask;
    if ((clock.wRunsAlone & (1U << nSelect)) == 0)
        return 0;
    const std::uint32_t nHz = std::uint32_t{clock.anInternalKHz[nSelect]} * 1000;
    return IsProgrammed(fuses, clock.ckdiv8) ? nHz / kCkdiv8Divisor : nHz;
}

std::uint32_t FastestSckHz(std::uint32_t nChipHz)
{
    const std::uint64_t nCycles = nChipHz >= kFastClockHz ? 3 : 2;
    // A period is two phases of nCycles each, of the slowest clock the
    // oscillator may run at.
    const std::uint64_t nSlowestHz = std::uint64_t{nChipHz} * (100 - kClockTolerancePercent) / 100;
    return static_cast<std::uint32_t>(nSlowestHz / (2 * nCycles));
}
