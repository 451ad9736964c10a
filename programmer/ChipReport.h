// What a chip tells about itself, as the lines people read: the terminal
// tool's info and the window's Chip Information show the same text, made
// here once. The reads go through the session's operations; whoever shows
// the text checks afterwards that the chip still answered (StillAnswering),
// since a chip that stopped driving MISO reads as all ones.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"

#include <cstdint>
#include <string>

// printf into a string.
std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// "1E 91 0A".
std::string SignatureText(const Signature& signature);
// A frequency as people write it: "8 MHz", "1.2 MHz", "225 kHz".
std::string HzText(std::uint32_t nHz);

// "Low fuse: 0x62 (programmed: CKDIV8 SUT1 CKSEL3 CKSEL2 CKSEL0; factory
// 0x62)".
std::string FuseLine(const PartInfo& part, FuseByte byte, BYTE byValue);
// The lock byte, the bits it programs by name (boot lock bits included)
// and what LB1 and LB2 mean for the chip.
std::string LockLine(const PartInfo& part, BYTE byLock);
// How the chip's clock and the serial clock were found, as the terminal
// tool's options name them: "Clock: 1 MHz (by its fuses)\nSerial clock:
// 112.5 kHz\n", or the programmer's own account where it runs otherwise
// than asked. bSckForced: --sck-khz set the serial clock, and the chip's
// clock was not read.
struct ClockWording {
    bool bSckForced = false;
    // After "a crystal or an external clock" where the clock is unknown:
    // how the user names it ("; --chip-clock HZ names it").
    const char* pszNameIt = "";
};
std::string ClockLines(const SerialClockChoice& clock, const CProgrammer& programmer, const ClockWording& wording);

// Every line of info: the signature and the part, its memories, the
// programmer's account of itself (strIdentity; empty: none), calibration,
// lock bits, fuses and the clocks, each line ending in a line break.
std::string ChipInformationText(CChipSession& session, CChipOperations& operations, const std::string& strIdentity,
                                const ClockWording& wording);
