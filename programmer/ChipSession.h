// One programming session with a chip through any programmer: power-up and
// Programming Enable once, the signature read and matched to a row of the
// parts table, then any number of instructions, and the chip powered down
// again on every path out, an exception included.
//
// Waits go through the session: the data sheet's minimum plus a margin,
// times the byte delay factor, in microseconds. Busy chips are waited for
// by polling where the part allows it; every poll is bounded.
#pragma once

#include "ChipClock.h"
#include "Parts.h"
#include "Programmer.h"
#include "ProgressSink.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

// Thrown between two instructions when the sink asked to stop.
class CStopRequested : public std::runtime_error {
public:
    CStopRequested() : std::runtime_error("stopped on request") {}
};

// How the serial clock was chosen once the part was known.
struct SerialClockChoice {
    std::uint32_t nChipHz = 0;  // the chip's clock; 0: not known
    bool bFromFuses = false;    // nChipHz is what the clock fuses select, not a given clock
    std::uint32_t nSckHz = 0;   // the rate the session runs at
    bool bSteppedBack = false;  // the chip failed the check at the faster rate
    // The chip answered Programming Enable only at a rate below the
    // programmer's first one (nFirstHz): a chip on a slow clock.
    std::uint32_t nFirstHz = 0;
    std::uint32_t nReachedHz = 0;
};

class CChipSession {
public:
    enum class Outcome { Ready, NotResponding, UnknownPart };

    CChipSession(CProgrammer& programmer, CProgressSink& sink);
    ~CChipSession();
    CChipSession(const CChipSession&) = delete;
    CChipSession& operator=(const CChipSession&) = delete;

    // How Start sets the serial clock once the part is known: with
    // bFollowChip, the fastest rate the chip's clock allows, that clock
    // taken from its clock fuses or, where they name a crystal or an
    // external clock, the part has none or the programmer cannot read them
    // as they are, nGivenChipHz (0: unknown, the safe rate stays); without,
    // the programmer's rate stays. With
    // bStepDown, a chip that does not answer at the programmer's rate is
    // tried at slower ones (a chip on a slow clock); without, the rate is
    // the user's and stays.
    void SetClockChoice(bool bFollowChip, std::uint32_t nGivenChipHz = 0, bool bStepDown = true)
    {
        m_bFollowChipClock = bFollowChip;
        m_nGivenChipHz = nGivenChipHz;
        m_bStepDown = bStepDown;
    }
    // Sets that rate and checks that the chip still answers in step (its
    // signature again); on any doubt powers it up again at the rate it had.
    // False: it did not answer then either, and the session has ended.
    bool ChooseClock();
    const SerialClockChoice& Clock() const { return m_clock; }
    // The fuse bytes that choose the chip's clock, as it holds them now
    // (each read once); the others 0xFF.
    FuseBytes ClockFuses();

    // Power-up, Programming Enable and the signature. With pForced the row is
    // that part whatever the chip answers (the signature is still read).
    Outcome Start(const PartInfo* pForced = nullptr);
    // Takes over a chip the caller has already powered up and enabled (the
    // window's own power-up), reading its signature.
    Outcome Adopt(const PartInfo* pForced = nullptr);
    void End();
    // Forgets the chip without powering it down: whoever adopted it does.
    void Release() { m_bActive = false; }
    bool IsActive() const { return m_bActive; }

    const PartInfo& Part() const { return *m_pPart; }
    // The programmer the session runs through.
    const CProgrammer& Programmer() const { return m_programmer; }
    const Signature& ReadSignature() const { return m_signature; }
    // What the programmer cannot do.
    const ProgrammerLimits& Limits() const { return m_programmer.Limits(); }
    // Why the last Start found no chip, and what to check.
    CProgrammer::EnableResult EnableResult() const { return m_enableResult; }
    std::string NotRespondingReason() const { return m_programmer.NotRespondingReason(m_enableResult); }

    // One four-byte instruction; the fourth byte that came back. On a chip
    // that echoed its signature reads, an answer whose second and third
    // bytes do not repeat the first two sent marks the chip as no longer
    // answering.
    BYTE Command(BYTE by1, BYTE by2, BYTE by3, BYTE by4);
    // Whether the chip still answers as it did at Start: every echo so far
    // came back, and its signature reads as it did then. What a read took
    // from a chip that fails this is not its memory.
    bool StillAnswering();
    // Whether an echo has been missed already: a long read stops there.
    bool EchoMissed() const { return m_bEchoMissed; }
    // Whether the chip showed echoes at Start, so that each instruction
    // tells whether it is still in step.
    bool ChecksEchoes() const { return m_bCheckEchoes; }
    // Whether a chip erase was sent in this session.
    bool Erased() const { return m_bErased; }
    // Load Extended Address where the flash word lies in another 64K-word
    // bank than the one last selected; nothing on parts of 64K words or
    // fewer. Every session selects its first bank anew: nobody knows which
    // one the chip kept.
    void SelectFlashBank(UINT nWord);
    // Whole blocks and pages where the programmer does them itself; false:
    // the caller does the work by instructions.
    bool ReadBlock(CProgrammer::Memory memory, UINT nAddress, std::span<BYTE> data);
    bool WritePage(CProgrammer::Memory memory, UINT nAddress, std::span<const BYTE> page);
    // A chip erase, and the wait or poll after it; false: still busy past
    // the bound.
    bool ChipErase();
    // A RESET pulse and Programming Enable, its echo not looked at: what a
    // part that restarts after a chip erase needs.
    void Restart();
    // Whether a chip that gave Programming Enable this result may be a part
    // that never echoes it.
    static bool MayBePartWithoutEcho(CProgrammer::EnableResult result);
    // MISO stayed high through every attempt where undriven it rests low:
    // something on the line holds it, and neither RESET pulses nor a
    // slower clock change what the next attempt reads.
    static bool HeldMiso(CProgrammer::EnableResult result);
    // After Programming Enable went unechoed: a RESET pulse, Programming
    // Enable once more, and true when the signature then names a part
    // that never echoes (pForced: that part), enabled and ready for Adopt.
    bool FindsPartWithoutEcho(const PartInfo* pForced = nullptr);

    // Waits the prescribed nMicroseconds with the margin and byte factor.
    void WaitPrescribed(std::uint32_t nMicroseconds);
    // Waits until the chip is ready after a write of nMicroseconds: by
    // RDY/BSY where the part has it, else the full wait. False: still busy
    // at a poll made after the bound, however long the thread was stopped.
    bool WaitReady(std::uint32_t nMicroseconds);
    // Data polling: reads with the instruction until the location no
    // longer reads as busy (one of busyReads), or until one read after the
    // bound, then once more: what the location holds then, which callers
    // compare. Where byExpected is one of the busy values, polling cannot
    // tell: the full wait, then the one read.
    BYTE PollLocation(BYTE by1, BYTE by2, BYTE by3, BYTE byExpected, const std::array<BYTE, 2>& busyReads,
                      std::uint32_t nMicroseconds);

private:
    Outcome Identify(const PartInfo* pForced);
    // Before a session's first block: the chip in the first flash bank.
    void StartBlocksInFirstBank(CProgrammer::Memory memory);
    // The three signature bytes; *pbEchoed: whether every read echoed the
    // first two bytes sent.
    Signature SignatureNow(bool* pbEchoed = nullptr);
    // One instruction: the four bytes back, the fourth returned.
    BYTE Exchange(const BYTE byOut[4], BYTE byIn[4]);
    // The chip's clock as its fuses or the given clock say; 0: unknown.
    std::uint32_t ChipClockHz(bool& bFromFuses);
    static bool OutOfTime(std::uint64_t nStart, std::uint64_t nBound, std::uint64_t nPolls);
    std::uint64_t Scaled(std::uint32_t nMicroseconds) const;

    CProgrammer& m_programmer;
    CProgressSink& m_sink;
    bool m_bActive = false;
    const PartInfo* m_pPart = &DesignPart();
    Signature m_signature{};
    std::optional<BYTE> m_byBank;
    CProgrammer::EnableResult m_enableResult = CProgrammer::EnableResult::Echoed;
    bool m_bFollowChipClock = true;
    bool m_bStepDown = true;
    std::uint32_t m_nGivenChipHz = 0;
    SerialClockChoice m_clock;
    // Echoes are checked once the chip has shown it gives them; one missed
    // stays missed for the session.
    bool m_bCheckEchoes = false;
    bool m_bEchoMissed = false;
    // A chip erase was sent in this session.
    bool m_bErased = false;
};
