// The texts quorix-cli builds its lines from, at their full length: a
// reason is never cut off. A signature, a frequency and a formatted line are
// written as the core writes them for every user interface (ChipReport.h).
#pragma once

#include "ChipReport.h"
#include "Parts.h"
#include "ProgrammerChoice.h"

#include <cstdint>
#include <string>

// A chip that answered before a fuse write and not after is cut off by the
// fuses, not by the cable: what does that, and what reaches it again; the
// option that slows the clock follows.
inline constexpr const char* kCutOffByFuses =
    " If it stopped answering after a fuse write: a programmed RSTDISBL or DWEN leaves it to high-voltage "
    "programming, and a clock setting the board lacks needs that clock (an external clock signal on XTAL1 runs "
    "it). A chip on a slow clock (128 kHz, a watch crystal, CKDIV8) answers only a slower SCK: ";

// What ends kCutOffByFuses for this programmer: the option that slows its
// clock (pszSlowest, "--sck-khz 1"), or where its clock is fixed, the
// programmers whose clock goes lower.
std::string SlowerClockAdvice(ProgrammerKind kind, const char* pszSlowest);

// "ATtiny2313 would run at 128 kHz, which wants ...": a clock the
// programmer in use could not follow, and the programmers that can.
std::string ClockReachText(const PartInfo& part, const ClockReach& reach, ProgrammerKind kind);
