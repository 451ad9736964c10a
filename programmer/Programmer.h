// What a programming session needs from whatever reaches the chip: a cable
// that this PC clocks bit by bit, or a programmer with a controller of its
// own (a USB stick, a board on a serial port). The session, the operations
// and the parts table talk to this interface only; a new programmer is one
// implementation of it.
//
// Every programmer can power the chip up, enter Programming Enable, pass
// one four-byte instruction, choose a serial clock and power down. One that
// reads whole blocks or writes whole pages itself says so by doing it; the
// core does the same work from single instructions where it does not.
// A programmer that loses its connection (unplugged, port gone) throws
// CProgrammerError with a text for the user; nothing is ever taken for a
// chip's answer then.
//
// What a programmer cannot do it says in its limits, and the core, the
// terminal tool and the window refuse that in words instead of faking it:
// a programmer inside the chip (a bootloader writing its own flash) has no
// chip erase, no fuse writes and no reach into its own section. By default
// a programmer can do everything the chip's pins allow.
#pragma once

#include "Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

struct PartInfo;

// The connection to the programmer failed; what() is the user's text.
class CProgrammerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a programmer cannot do, and the words for saying so.
struct ProgrammerLimits {
    // A chip erase; without it each flash page is erased as it is written,
    // and a page not written keeps what it held.
    bool bChipErase = true;
    bool bWritesFusesAndLocks = true;
    // Fuses and lock bits read as the chip holds them; without, whatever
    // came back would be made up, so none is asked for.
    bool bReadsFusesAndLocks = true;
    bool bReadsCalibration = true;
    bool bWritesEeprom = true;
    bool bReadsEeprom = true;
    // LB1 and LB2 stop its writes and reads. They guard the chip against
    // programmers on its pins; the chip's own code writes past them.
    bool bLockBitsApply = true;
    // The last flash byte it may write (what lies above is its own); none:
    // the whole flash.
    std::optional<UINT> nLastFlashByte;
    // Who it is, for the texts: "the optiboot bootloader on /dev/ttyACM0";
    // empty for a programmer without limits.
    std::string strWho;
    // What does what it cannot: "an ISP programmer on the board's ICSP
    // header (--programmer usbasp, ...)".
    std::string strWayRound;
    // Why the EEPROM is out of its reach, where it is.
    std::string strEepromWhy;
    // Where the signature it answers comes from, where that is not the
    // chip's signature row: "the bootloader's own table".
    std::string strSignatureFrom;
};

class CProgrammer {
public:
    // How Programming Enable went.
    enum class EnableResult {
        Echoed,
        MisoUndriven,   // MISO's pin at rest through a whole attempt: nothing drives it
        MisoStuckLow,   // MISO low through every attempt, where nothing driving it would read otherwise
        MisoStuckHigh,  // MISO high through every attempt, where nothing driving it would read otherwise
        OutOfStep,      // MISO moved, but never gave the echo
        MisoInverted,   // the echo's complement came back: the cable row inverts MISO wrongly
        NoEcho,         // the programmer tried and saw no echo; it cannot say more
    };
    enum class Memory { Flash, Eeprom };

    virtual ~CProgrammer() = default;

    // Power-up with RESET and SCK low for nResetWaitUs, then Programming
    // Enable at the current serial clock.
    virtual EnableResult Connect(std::uint64_t nResetWaitUs) = 0;
    // Programming Enable again, after the clock was changed.
    virtual EnableResult Enable() = 0;
    // A RESET pulse, nResetWaitUs, and Programming Enable with its echo not
    // judged: what a part needs that restarts after an erase or never
    // echoes. A programmer that cannot pulse RESET alone connects anew.
    virtual void Restart(std::uint64_t nResetWaitUs) { Connect(nResetWaitUs); }
    // Four bytes out, most significant bit first; the four that came back.
    virtual void Transmit(const BYTE byOut[4], BYTE byIn[4]) = 0;
    // Releases the chip; safe to call when it is not connected.
    virtual void Disconnect() = 0;

    // The serial clock: the fastest rate the programmer has at or below
    // nHz (its slowest where it has none that slow). The rate chosen.
    virtual std::uint32_t SetSckLimit(std::uint32_t nHz) = 0;
    virtual std::uint32_t SckHz() const = 0;
    // How many times the data sheet's waits this connection needs (the
    // user's byte delay).
    virtual UINT WaitFactor() const { return 1; }

    // Reads data.size() bytes from nAddress into data itself; false: it cannot,
    // the core reads them by instructions.
    virtual bool ReadBlock(Memory /*memory*/, UINT /*nAddress*/, std::span<BYTE> /*data*/) { return false; }
    // Writes the page starting at nAddress (page-aligned: a whole flash
    // page; an EEPROM page, or its first bytes where what is written ends
    // inside it) and waits until the chip has it; false: it cannot, the
    // core loads and writes the page by instructions.
    virtual bool WritePage(Memory /*memory*/, UINT /*nAddress*/, std::span<const BYTE> /*page*/) { return false; }

    // The part the session identified (or was told), before any work on
    // it: a programmer that needs the part's sizes takes them here.
    virtual void SetPart(const PartInfo& /*part*/) {}

    // Why the chip did not answer, and what to check.
    virtual std::string NotRespondingReason(EnableResult result) const = 0;
    // Where the programmer runs its clock otherwise than asked (a jumper
    // on it forces a slow one), what the user should know; empty: it runs
    // as SckHz says.
    virtual std::string ClockNote() const { return {}; }

    // What it cannot do; nothing by default.
    virtual const ProgrammerLimits& Limits() const
    {
        static const ProgrammerLimits s_none;
        return s_none;
    }
};
