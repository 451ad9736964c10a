// What fuse and lock bits do, in words for people who set them: one line per
// bit, found by the bit's name as the parts table gives it ("CKDIV8: divide
// the clock by 8"), the clock the fuses select, and what each lock level
// keeps from the programmer. Names, not positions, carry the meaning, so a
// bit means the same on every part that has it.
#pragma once

#include "ChipClock.h"
#include "Parts.h"

#include <string>
#include <string_view>
#include <vector>

// One line on what the bit does when programmed (0); empty for a name the
// table does not know.
std::string_view BitMeaning(std::string_view name);

// The clock the fuses select, in words: "internal 8 MHz RC oscillator,
// divided by 8: 1 MHz", "an external clock on XTAL1/CLKI", "a crystal or
// ceramic resonator on XTAL1-XTAL2", or the board's clock for a part without
// clock fuses.
std::string ClockInWords(const PartInfo& part, const FuseBytes& fuses);

// The protection levels a lock byte can set, weakest first, each with what
// it prevents; bCurrent marks the one byLock sets.
struct LockLevel {
    std::string strBits;  // "none", "LB1", "LB1 and LB2"
    std::string strPrevents;
    bool bCurrent = false;
};
std::vector<LockLevel> LockLevels(const PartInfo& part, BYTE byLock);
