#include "ChipClock.h"

#include <string_view>

namespace {

// From this clock on a phase must last 3 cycles instead of 2.
constexpr std::uint32_t kFastClockHz = 12000000;
constexpr std::uint32_t kCkdiv8Divisor = 8;

// CKDIV8 where the row says it lies, and only where that bit is CKDIV8:
// the parts of its generation share the default, older parts have none.
bool IsProgrammed(const PartInfo& part, const FuseBytes& fuses, const FuseBit& bit)
{
    const char* pszName = part.Fuse(bit.byte).bitNames[static_cast<std::size_t>(bit.nBit)];
    return bit.bPresent && pszName != nullptr && std::string_view(pszName) == "CKDIV8" &&
           ((fuses[static_cast<std::size_t>(bit.byte)] >> bit.nBit) & 1) == 0;
}

}  // namespace

std::uint32_t FuseClockHz(const PartInfo& part, const FuseBytes& fuses)
{
    const ClockSelect& clock = part.clock;
    if (!part.HasFuses())
        return 0;
    // No clock select at all: the chip runs on whatever the board has.
    if (clock.byMask == 0)
        return 0;
    const unsigned nSelect = ClockSelectValue(part, fuses);
    if ((clock.wRunsAlone & (1U << nSelect)) == 0)
        return 0;
    const std::uint32_t nHz = std::uint32_t{clock.anInternalKHz[nSelect]} * 1000;
    return ClockDividedBy8(part, fuses) ? nHz / kCkdiv8Divisor : nHz;
}

unsigned ClockSelectValue(const PartInfo& part, const FuseBytes& fuses)
{
    const ClockSelect& clock = part.clock;
    unsigned nSelect = 0;
    for (int nBit = 7; nBit >= 0; --nBit) {
        if (((clock.byMask >> nBit) & 1) != 0)
            nSelect = (nSelect << 1) | ((fuses[static_cast<std::size_t>(clock.byte)] >> nBit) & 1U);
    }
    return nSelect;
}

bool ClockDividedBy8(const PartInfo& part, const FuseBytes& fuses)
{
    return part.HasFuses() && IsProgrammed(part, fuses, part.clock.ckdiv8);
}

std::uint32_t FastestSckHz(std::uint32_t nChipHz)
{
    const std::uint64_t nCycles = nChipHz >= kFastClockHz ? 3 : 2;
    // A period is two phases of nCycles each, of the slowest clock the
    // oscillator may run at.
    const std::uint64_t nSlowestHz = std::uint64_t{nChipHz} * (100 - kClockTolerancePercent) / 100;
    return static_cast<std::uint32_t>(nSlowestHz / (2 * nCycles));
}
