// What a programmer cannot do (its limits), said in words for the window and
// the terminal tool alike: who it is, what it cannot, why where it says so,
// and what does it instead. Nothing here knows which programmer it is.
#pragma once

#include "Programmer.h"

#include <string>

enum class Ability {
    ChipErase,
    FuseWrites,
    LockWrites,
    FuseReads,
    LockReads,
    CalibrationReads,
    EepromWrites,
    EepromReads,
};

bool Can(const ProgrammerLimits& limits, Ability ability);
// "the optiboot bootloader on /dev/ttyACM0 cannot erase the chip: it erases
// each flash page as it writes it. An ISP programmer ... erases it."
std::string CannotText(const ProgrammerLimits& limits, Ability ability);
// The end of the flash it may write, from the part's flash size: one past
// the last byte.
UINT FlashWriteEnd(const ProgrammerLimits& limits, UINT nFlashBytes);
// "the optiboot bootloader on /dev/ttyACM0 writes flash up to 0x7DFF (32256
// bytes); what lies above is its own"; the flash is nFlashBytes long.
std::string ReachText(const ProgrammerLimits& limits, UINT nFlashBytes);
// Everything it cannot do, in a line: "no chip erase (each page is erased
// as it is written), no fuse or lock bit writes, ...: an ISP programmer
// ... does them"; empty for a programmer without limits.
std::string LimitsSummary(const ProgrammerLimits& limits);
// Auto's first step on the bar where there is no chip erase: "No chip erase:
// each page is erased as it is written".
inline constexpr const char* kNoEraseStatus = "No chip erase: each page is erased as it is written";
