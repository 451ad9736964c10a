// The serial programming link: drives SCK, RESET and MOSI and samples MISO
// one bit at a time through the chosen cable, and frames every exchange as
// a four-byte instruction. It is the programmer of a cable this PC clocks
// itself; the window also drives it bit by bit for the design's part.
//
// A bit goes out one of two ways. The design's seven-access bit reads every
// register it changes and writes it back, paced by a busy-wait of the bit
// delay factor; the window keeps it for the design's part. The short bit
// works from copies of the registers (one write for SCK up, one read for
// MISO, one write for SCK down, MOSI written only when it changes) and
// paces each SCK phase in real time. The two delay factors are read at
// every use, so whoever owns them may change them between operations.
#pragma once

#include "CableDriver.h"
#include "Cables.h"
#include "LineDriver.h"
#include "ParallelPort.h"
#include "Programmer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CProgrammingLink : public CProgrammer {
public:
    // Power-up pulses RESET in steps of this many milliseconds per unit of
    // byte delay.
    static constexpr DWORD kPowerUpStep = 200;
    // Attempts at Programming Enable before the device counts as absent:
    // the data sheets' 32 where each retry shifts the chip's framing by a
    // clock; after a RESET pulse a chip that is there is in step at once,
    // so only a few, for a noisy line.
    static constexpr int kEnableAttempts = 32;
    static constexpr int kResetRetries = 3;
    // The short bit's SCK phases by default, in nanoseconds: a 1 MHz chip
    // needs 2 us.
    static constexpr std::uint32_t kDefaultSckPhaseNs = 4000;

    enum class BitMode { SevenAccess, Short };
    // Programming Enable as every attempt sends it once another frame went
    // before it since RESET fell: whatever number of SCK pulses a chip's
    // framing is shifted by, no four bytes it can take from a run of these
    // (with the first attempt's frame before them) are a write, a load, an
    // erase, or a fuse or lock write on any part.
    static constexpr BYTE kSteppedEnable[4] = {0xAC, 0x53, 0x86, 0x1A};
    // What brings the chip's framing back in step after a missed echo. The
    // AT90S parts' data sheets prescribe one more SCK pulse: given only
    // when the answer shows the echo arriving late (the chip a few clocks
    // behind), a RESET pulse otherwise. The newer parts' data sheets
    // prescribe the RESET pulse, which restarts the chip's framing and
    // never shifts a frame.
    enum class Resync { ClockPulse, ResetPulse };

    // A cable on this parallel port.
    CProgrammingLink(CParallelPort& port, const UINT& nDelayBit, const UINT& nDelayByte);
    // A cable on whatever port lines drives; the link has no parallel port.
    CProgrammingLink(CCableDriver& lines, const UINT& nDelayBit, const UINT& nDelayByte);
    CProgrammingLink(const CProgrammingLink&) = delete;
    CProgrammingLink& operator=(const CProgrammingLink&) = delete;

    // The parallel port of a link made on one.
    CParallelPort& Port() { return *m_pPort; }

    void SetCable(const CableInfo& cable) { m_lines.SetCable(cable); }
    const CableInfo& Cable() const { return m_lines.Cable(); }
    void SetBitMode(BitMode mode) { m_bitMode = mode; }
    BitMode GetBitMode() const { return m_bitMode; }
    // The shortest SCK high and low phase of the short bit, in nanoseconds:
    // a chip at 8 MHz takes phases of a quarter of a microsecond.
    void SetSckPhaseNs(std::uint32_t nNanoseconds) { m_nSckPhaseNs = nNanoseconds; }
    std::uint32_t SckPhaseNs() const { return m_nSckPhaseNs; }
    void SetResync(Resync resync) { m_resync = resync; }
    // The shortest SCK phase of the seven-access bit in real time, whatever
    // its busy-wait gives: 0 leaves the design's pacing alone; before the
    // chip is known, the phase a factory-new chip at 1 MHz takes.
    void SetSevenAccessFloorNs(std::uint32_t nNanoseconds) { m_nSevenAccessFloorNs = nNanoseconds; }

    void BitDelay();
    void SckHigh();
    void SckLow();
    void ResetHigh();
    // RESET and SCK low in one write.
    void ResetLow();
    void MosiHigh();
    void ClockPulse();
    // Four bytes out, most significant bit first, four bytes back; 1.
    int SendInstruction(const BYTE byOut[4], BYTE byIn[4]);
    // 1 once the device echoes the enable instruction, 0 when it never does;
    // LastEnable says how it went. The echo is the second byte, 0x53,
    // coming back during the third: the only answer the data sheets
    // promise before programming is enabled. A missed echo is followed by
    // the resynchronisation chosen. The echo's complement stops it at
    // once: the chip has taken the frame, and the cable row reads MISO the
    // wrong way round.
    int ProgrammingEnable();
    EnableResult Enable() override;
    EnableResult LastEnable() const { return m_lastEnable; }
    void PowerUp();
    void PowerDown();

    // The programmer: the short bit paced in real time, and a chip out of
    // step brought back by a RESET pulse.
    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    void Restart(std::uint64_t nResetWaitUs) override;
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    std::uint32_t SetSckLimit(std::uint32_t nHz) override;
    std::uint32_t SckHz() const override;
    UINT WaitFactor() const override { return m_nDelayByte; }
    std::string NotRespondingReason(EnableResult result) const override;

    // The data sheet's power-up: every pin at its idle level first (the
    // unused ones low), RESET and SCK low as the chip gets power, then
    // nMicroseconds before Programming Enable; no RESET pulses.
    void PowerUpFor(std::uint64_t nMicroseconds);
    UINT ByteFactor() const { return m_nDelayByte; }
    UINT BitFactor() const { return m_nDelayBit; }

    // Sleeps dwMilliseconds times the byte delay, saturating rather than
    // wrapping for any factor.
    void WaitBytes(DWORD dwMilliseconds);

private:
    // One instruction; bMisoMoved is set when MISO changed level during it,
    // bLastMiso is the line's last level.
    // bReadFirstByte false: MISO is not read during the first byte, which
    // then comes back as 0.
    void Exchange(const BYTE byOut[4], BYTE byIn[4], bool& bMisoMoved, bool& bLastMiso, bool bReadFirstByte = true);
    // One bit of an instruction by the bit mode in use.
    bool ExchangeBit(const BYTE byOut[4], int nByte, int nBit, bool bRead);
    bool SevenAccessBit(bool bMosi);
    // SCK to the level, then the bit delay, and no less than the floor.
    void SevenAccessPhase(bool bHigh);
    // SCK is low and MOSI holds the bit; SCK falls again with MOSI set to
    // the next bit where there is one, in one request where the port can.
    // MISO is read only when asked for (false otherwise).
    bool ShortBit(std::optional<bool> nextMosi, bool bRead);
    // How many clocks late the echo byEcho arrived in an answer to
    // Programming Enable (1 to 8); 0: nowhere.
    static int BitsBehind(const BYTE byResponse[4], BYTE byEcho);
    // What a MISO that kept bLevel (the line's level) through an attempt,
    // a RESET pulse and the next says: undriven, or held at that level.
    EnableResult StillMiso(bool bLevel) const;
    // Waits out the phase that began at the last SCK edge of the short bit.
    void PhaseDelay();
    void ShortSck(bool bHigh);
    void ResetPulse();
    // The bit's way to the registers, and the cable's buffer and power on
    // with RESET and SCK low.
    void StartLines();

    CParallelPort* m_pPort = nullptr;
    std::unique_ptr<CLineDriver> m_pParallelLines;
    CCableDriver& m_lines;
    const UINT& m_nDelayBit;
    const UINT& m_nDelayByte;
    BitMode m_bitMode = BitMode::SevenAccess;
    Resync m_resync = Resync::ClockPulse;
    // A frame went out since RESET last fell (or a Programming Enable
    // attempt did before): the next attempt sends the stepped frame.
    bool m_bFramed = false;
    std::uint32_t m_nSckPhaseNs = kDefaultSckPhaseNs;
    std::uint32_t m_nSevenAccessFloorNs = 0;
    // When the short bit's last SCK edge was made, in nanoseconds.
    std::uint64_t m_nEdgeNs = 0;
    EnableResult m_lastEnable = EnableResult::Echoed;
};

// What MISO did when Programming Enable got no echo on the named cable, and
// what to check; empty for an echo.
std::string NotRespondingReason(CProgrammer::EnableResult result, const CableInfo& cable);
// The window's message: "Device not responding", then the reason.
std::string NotRespondingMessage(CProgrammer::EnableResult result, const CableInfo& cable);
