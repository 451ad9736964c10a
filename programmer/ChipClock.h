// The chip's own clock, and the serial clock it allows: pure functions of
// the part's row and its fuse bytes, so that any programmer chooses its
// rate the same way.
//
// The data sheets ask for each SCK phase to last longer than 2 of the
// chip's clock cycles below 12 MHz, 3 from 12 MHz up. The internal RC
// oscillators are calibrated at the factory to within 10 %, so the rate is
// chosen for a chip whose oscillator runs that much slow: a phase of 2
// cycles of a 1 MHz chip is 2 us, and the rate chosen gives it 2.22 us.
#pragma once

#include "Parts.h"

#include <array>
#include <cstdint>

// How far an oscillator may run below its nominal clock, in percent.
inline constexpr std::uint32_t kClockTolerancePercent = 10;

using FuseBytes = std::array<BYTE, kFuseBytes>;

// The clock the fuses select, in Hz, CKDIV8 applied; 0: the fuses do not
// say (a crystal, an external clock, a reserved value, or a part without
// clock fuses).
std::uint32_t FuseClockHz(const PartInfo& part, const FuseBytes& fuses);

// The clock-select field's value, its bits gathered from where the row
// puts them (CKSEL3..0 as the data sheets print it).
unsigned ClockSelectValue(const PartInfo& part, const FuseBytes& fuses);
// Whether CKDIV8 is programmed, where the part has it.
bool ClockDividedBy8(const PartInfo& part, const FuseBytes& fuses);

// The fastest serial clock, in Hz, for a chip at nChipHz, with the
// tolerance above; 0 for an unknown clock.
std::uint32_t FastestSckHz(std::uint32_t nChipHz);
