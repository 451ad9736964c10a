// What SCK_DURATION means on the STK500 version 2 programmers: each
// programmer reads the one-byte value its own way, so the host chooses it
// from that programmer's table of rates.
//
// The AVRISP mkII has its own table (0-6 on its SPI hardware, 7-163 a
// software loop). The serial programmers follow the STK500's meaning, for
// which two readings exist below 4 (the STK500's own and the Pololu
// programmers', a factor of two apart); the faster of the two is taken for
// each value, so that a choice errs towards a slower clock.
#pragma once

#include "Types.h"

#include <cstdint>

enum class SckTable { AvrispMk2, Stk500 };

// The value for the fastest rate at or below nHz: the smallest value whose
// rate is no faster (the slowest value where none is that slow).
BYTE SckDurationFor(SckTable table, std::uint32_t nHz);
// The rate of a value, as this table reads it.
std::uint32_t SckHzOf(SckTable table, BYTE byDuration);
