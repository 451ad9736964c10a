#include "ProgrammingLink.h"

#include "Parts.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
constexpr unsigned kDecrementsPerUnit = 5500;
constexpr BYTE kProgrammingEnable[4] = {0xAC, 0x53, 0x00, 0x00};
// A RESET pulse only has to last a few of the chip's clock cycles; this is
// long enough for a chip on a 32 kHz crystal.
constexpr DWORD kResetPulseUs = 100;
// Nanoseconds in half a second: a rate's phase is this over the rate.
constexpr std::uint32_t kHalfSecondNs = 500000000;

// The level of bit nBit (7 = first out) of byte nByte of an instruction.
bool MosiAt(const BYTE byOut[4], int nByte, int nBit) { return ((byOut[nByte] >> nBit) & 1) != 0; }
}  // namespace

CProgrammingLink::CProgrammingLink(CParallelPort& port, const UINT& nDelayBit, const UINT& nDelayByte)
    : m_pPort(&port),
      m_pParallelLines(std::make_unique<CLineDriver>(port, DefaultCable())),
      m_lines(*m_pParallelLines),
      m_nDelayBit(nDelayBit),
      m_nDelayByte(nDelayByte)
{
}

CProgrammingLink::CProgrammingLink(CCableDriver& lines, const UINT& nDelayBit, const UINT& nDelayByte)
    : m_lines(lines), m_nDelayBit(nDelayBit), m_nDelayByte(nDelayByte)
{
}

void CProgrammingLink::BitDelay()
{
    // The design's pacing of the clock: volatile keeps the optimiser from
    // removing or shortening the loop.
    for (UINT nUnit = 0; nUnit < m_nDelayBit; ++nUnit) {
        volatile unsigned nCount = kDecrementsPerUnit;
        while (nCount != 0)
            nCount = nCount - 1;
    }
}

void CProgrammingLink::PhaseDelay()
{
    // The phase is counted from its SCK edge, so the port accesses made
    // since (MOSI, MISO) count towards it rather than on top of it.
    platform::CurrentMachine().DelayUntilNanoseconds(m_nEdgeNs + m_nSckPhaseNs);
}

void CProgrammingLink::ShortSck(bool bHigh)
{
    m_lines.SetSck(bHigh);
    // Read once the write is done: never before the edge the chip saw.
    m_nEdgeNs = platform::CurrentMachine().Nanoseconds();
}

void CProgrammingLink::SckHigh() { m_lines.SetSck(true); }

void CProgrammingLink::SckLow() { m_lines.SetSck(false); }

void CProgrammingLink::ResetHigh() { m_lines.SetReset(true); }

void CProgrammingLink::ResetLow()
{
    m_lines.ResetAndSckLow();
    // The chip frames from the fall of RESET, or from its power-up with
    // RESET low.
    m_bFramed = false;
}

void CProgrammingLink::MosiHigh() { m_lines.SetMosi(true); }

void CProgrammingLink::ClockPulse()
{
    if (m_bitMode == BitMode::Short) {
        ShortSck(true);
        PhaseDelay();
        ShortSck(false);
        PhaseDelay();
        return;
    }
    SevenAccessPhase(true);
    SevenAccessPhase(false);
}

void CProgrammingLink::SevenAccessPhase(bool bHigh)
{
    m_lines.SetSck(bHigh);
    if (m_nSevenAccessFloorNs == 0) {
        BitDelay();
        return;
    }
    // Counted from the edge the chip saw, so the busy-wait counts towards it.
    platform::Machine& machine = platform::CurrentMachine();
    const std::uint64_t nEnd = machine.Nanoseconds() + m_nSevenAccessFloorNs;
    BitDelay();
    machine.DelayUntilNanoseconds(nEnd);
}

bool CProgrammingLink::SevenAccessBit(bool bMosi)
{
    // MISO is sampled after MOSI is set and before SCK rises: the device
    // shifts on the rising edge.
    m_lines.SetMosi(bMosi);
    const bool bMiso = m_lines.ReadMiso();
    ClockPulse();
    return bMiso;
}

bool CProgrammingLink::ShortBit(std::optional<bool> nextMosi, bool bRead)
{
    // The device shifts MISO out on the falling edge (valid tens of
    // nanoseconds later, a whole low phase ago), so it holds still through
    // the high phase: read at its start, the read counts towards the phase
    // instead of lengthening it. It samples MOSI on the rising edge, so the
    // next bit may go out with the fall.
    ShortSck(true);
    const bool bMiso = bRead && m_lines.ReadMiso();
    PhaseDelay();
    if (nextMosi) {
        m_lines.SetSckAndMosi(false, *nextMosi);
        m_nEdgeNs = platform::CurrentMachine().Nanoseconds();
    } else {
        ShortSck(false);
    }
    PhaseDelay();
    return bMiso;
}

bool CProgrammingLink::ExchangeBit(const BYTE byOut[4], int nByte, int nBit, bool bRead)
{
    if (m_bitMode == BitMode::SevenAccess)
        return SevenAccessBit(MosiAt(byOut, nByte, nBit));
    std::optional<bool> nextMosi;
    if (nBit != 0)
        nextMosi = MosiAt(byOut, nByte, nBit - 1);
    else if (nByte != 3)
        nextMosi = MosiAt(byOut, nByte + 1, 7);
    return ShortBit(nextMosi, bRead);
}

void CProgrammingLink::Exchange(const BYTE byOut[4], BYTE byIn[4], bool& bMisoMoved, bool& bLastMiso,
                                bool bReadFirstByte)
{
    bMisoMoved = false;
    m_bFramed = true;
    if (m_bitMode == BitMode::Short)
        m_lines.SetMosi(MosiAt(byOut, 0, 7));
    for (int nByte = 0; nByte < 4; ++nByte) {
        BYTE byReceived = 0;
        for (int nBit = 7; nBit >= 0; --nBit) {
            const bool bMiso = ExchangeBit(byOut, nByte, nBit, nByte != 0 || bReadFirstByte);
            if ((nByte != 0 || nBit != 7) && bMiso != bLastMiso)
                bMisoMoved = true;
            bLastMiso = bMiso;
            byReceived = static_cast<BYTE>((byReceived << 1) | (bMiso ? 1 : 0));
        }
        byIn[nByte] = byReceived;
    }
}

int CProgrammingLink::SendInstruction(const BYTE byOut[4], BYTE byIn[4])
{
    bool bMisoMoved = false;
    bool bLastMiso = false;
    Exchange(byOut, byIn, bMisoMoved, bLastMiso);
    return 1;
}

void CProgrammingLink::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    // What comes back during the first byte is whatever the chip held
    // before the instruction: nobody looks at it, so MISO is not read
    // then, a quarter of the reads saved (each a USB round trip on a
    // serial adapter).
    bool bMisoMoved = false;
    bool bLastMiso = false;
    Exchange(byOut, byIn, bMisoMoved, bLastMiso, m_bitMode == BitMode::SevenAccess);
}

CProgrammingLink::EnableResult CProgrammingLink::Connect(std::uint64_t nResetWaitUs)
{
    // The short bit, paced in real time, and a chip out of step brought
    // back by a reset pulse, as the newer parts' data sheets have it: the
    // AT90S1200, which never echoes, is never put out of step by a pulse.
    SetBitMode(BitMode::Short);
    SetResync(Resync::ResetPulse);
    PowerUpFor(nResetWaitUs);
    return Enable();
}

void CProgrammingLink::Restart(std::uint64_t nResetWaitUs)
{
    ResetHigh();
    platform::WaitMicroseconds(kResetPulseUs);
    ResetLow();
    platform::WaitMicroseconds(nResetWaitUs);
    BYTE byIn[4];
    SendInstruction(kProgrammingEnable, byIn);
}

void CProgrammingLink::Disconnect()
{
    try {
        PowerDown();
    } catch (const CProgrammerError&) {
        // The port failed (an adapter unplugged): the lines went with it,
        // and the error that ended the session has been told already.
    }
}

std::uint32_t CProgrammingLink::SetSckLimit(std::uint32_t nHz)
{
    // A phase is half a period, in whole nanoseconds, rounded up so the
    // rate never exceeds the limit.
    m_nSckPhaseNs = nHz == 0 ? kHalfSecondNs : (kHalfSecondNs + nHz - 1) / nHz;
    return SckHz();
}

std::uint32_t CProgrammingLink::SckHz() const
{
    // Rounded up, so that this rate as a limit gives the same phase back.
    const std::uint32_t nPhase = std::max<std::uint32_t>(m_nSckPhaseNs, 1);
    return (kHalfSecondNs + nPhase - 1) / nPhase;
}

std::string CProgrammingLink::NotRespondingReason(EnableResult result) const
{
    return ::NotRespondingReason(result, Cable());
}

int CProgrammingLink::ProgrammingEnable() { return Enable() == EnableResult::Echoed ? 1 : 0; }

CProgrammingLink::EnableResult CProgrammingLink::Enable()
{
    // The one thing every data sheet promises: a chip in step answers the
    // second byte, 0x53, while the third goes out. What comes back before
    // is not promised (MISO may not even be driven yet), so it is never
    // required. A chip out of step may leave MISO alone too, but a RESET
    // pulse puts any chip that is there back in step: when MISO held one
    // level through an attempt, a RESET pulse and the next, the answers
    // cannot change, and every further frame would only risk being taken
    // for some other instruction by whatever is on the lines.
    bool bEverMoved = false;
    bool bLevel = false;
    std::optional<bool> stillLevel;
    int nResets = 0;
    for (int nAttempt = 0; nAttempt < kEnableAttempts; ++nAttempt) {
        const BYTE* pbyFrame = m_bFramed ? kSteppedEnable : kProgrammingEnable;
        BYTE byResponse[4];
        bool bMisoMoved = false;
        bool bLastMiso = false;
        Exchange(pbyFrame, byResponse, bMisoMoved, bLastMiso);
        if (byResponse[2] == pbyFrame[1])
            return m_lastEnable = EnableResult::Echoed;
        // A chip in step on a row that reads its MISO the wrong way round:
        // it has taken the frame, so no other frame may follow.
        if (byResponse[2] == static_cast<BYTE>(~pbyFrame[1]))
            return m_lastEnable = EnableResult::MisoInverted;
        if (bMisoMoved) {
            stillLevel.reset();
        } else if (stillLevel == bLastMiso) {
            return m_lastEnable = StillMiso(bLastMiso);
        } else {
            stillLevel = bLastMiso;
        }
        bEverMoved = bEverMoved || bMisoMoved;
        bLevel = bLastMiso;
        if (nAttempt + 1 == kEnableAttempts)
            break;
        // The stepped frame from here on, after a RESET pulse too. A clock
        // pulse only for a chip whose answer shows it a few bits behind:
        // given to a chip in step, it would put it out of step.
        if (m_resync == Resync::ClockPulse && BitsBehind(byResponse, pbyFrame[1]) != 0) {
            ClockPulse();
        } else {
            if (nResets++ == kResetRetries)
                break;
            ResetPulse();
            m_bFramed = true;
        }
    }
    return m_lastEnable = bEverMoved ? EnableResult::OutOfStep : StillMiso(bLevel);
}

CProgrammingLink::EnableResult CProgrammingLink::StillMiso(bool bLevel) const
{
    // The pin, not the line: behind a cable's inverter an undriven MISO
    // still rests at the port's own level. Any other level is held there by
    // something, and is named as the chip's side of the line has it.
    if (bLevel == (m_lines.UndrivenMisoPin() != Cable().miso.bInverted))
        return EnableResult::MisoUndriven;
    return bLevel ? EnableResult::MisoStuckHigh : EnableResult::MisoStuckLow;
}

int CProgrammingLink::BitsBehind(const BYTE byResponse[4], BYTE byEcho)
{
    // The echo where a chip whose frame began that many clocks after ours
    // puts it: in the third byte's place, later by up to a byte.
    const std::uint32_t nAnswer = (std::uint32_t{byResponse[2]} << 8) | byResponse[3];
    for (int nBits = 1; nBits <= 8; ++nBits) {
        if (((nAnswer >> (8 - nBits)) & 0xFF) == byEcho)
            return nBits;
    }
    return 0;
}

void CProgrammingLink::ResetPulse()
{
    m_lines.SetReset(true);
    platform::Machine& machine = platform::CurrentMachine();
    const std::uint64_t nPulseNs =
        std::max<std::uint64_t>(kResetPulseUs * platform::Machine::kNanosecondsPerMicrosecond, m_nSckPhaseNs);
    machine.DelayUntilNanoseconds(machine.Nanoseconds() + nPulseNs);
    ResetLow();
    WaitBytes((kResetWaitUs * (100 + kWaitMarginPercent) / 100 + 999) / 1000);
}

void CProgrammingLink::PowerUpFor(std::uint64_t nMicroseconds)
{
    // Whatever an earlier program, the port's probe or another cable left
    // on the pins goes first: a pin this cable does not use may be another
    // cable's power or buffer enable. (The design's power-up keeps its
    // read-modify-write of the cable's own lines alone.)
    m_lines.SetIdle();
    StartLines();
    ResetLow();
    platform::WaitMicroseconds(nMicroseconds);
}

void CProgrammingLink::WaitBytes(DWORD dwMilliseconds)
{
    const std::uint64_t nTotal = static_cast<std::uint64_t>(dwMilliseconds) * m_nDelayByte;
    platform::CurrentMachine().Sleep(
        static_cast<DWORD>(std::min<std::uint64_t>(nTotal, std::numeric_limits<DWORD>::max())));
}

void CProgrammingLink::StartLines()
{
    // The short bit starts from what the port holds now; nothing else
    // touches the registers while a command runs.
    if (m_bitMode == BitMode::Short)
        m_lines.SetShadowed(true);
    else if (m_lines.IsShadowed())
        m_lines.SetShadowed(false);
    SckLow();
    // A cable that switches the chip's lines or power lets it see RESET
    // and SCK low from the moment it is powered.
    if (m_lines.SwitchesChip()) {
        m_lines.ResetAndSckLow();
        m_lines.SetMosi(false);
        m_lines.SetBuffer(true);
        m_lines.SetPower(true);
    }
}

void CProgrammingLink::PowerUp()
{
    StartLines();
    WaitBytes(kPowerUpStep);
    ResetLow();
    WaitBytes(kPowerUpStep);
    ResetHigh();
    WaitBytes(kPowerUpStep);
    ResetLow();
    WaitBytes(kPowerUpStep);
}

void CProgrammingLink::PowerDown()
{
    if (!m_lines.SwitchesChip()) {
        // The design's release: every line high, RESET last, so the chip
        // runs its program.
        SckHigh();
        MosiHigh();
        ResetHigh();
        return;
    }
    // The buffer let go first, then the power; the lines go low so none
    // feeds an unpowered chip through its pins, and no pin that another
    // cable uses as a buffer enable is left high.
    m_lines.SetBuffer(false);
    m_lines.SetPower(false);
    m_lines.ResetAndSckLow();
    m_lines.SetMosi(false);
}

std::string NotRespondingReason(CProgrammer::EnableResult result, const CableInfo& cable)
{
    using EnableResult = CProgrammer::EnableResult;
    const std::string strOn = " on the \"" + cable.strName + "\" cable";
    switch (result) {
    case EnableResult::Echoed:
        break;
    case EnableResult::MisoUndriven:
        // A parallel port's input floats high; a serial port's reads
        // inactive, and a serial cable powers nothing.
        if (cable.connector == CableConnector::Serial)
            return "MISO stayed inactive through a whole attempt" + strOn +
                   ": nothing drives it. A serial cable does not power the chip: check that it has its own supply, "
                   "that it is there, that this is the cable in use, and its MISO pin.";
        return "MISO stayed high through a whole attempt" + strOn +
               ": nothing drives it. Check that the chip is there and powered, that this is the cable in use, and "
               "its MISO pin.";
    case EnableResult::MisoStuckLow:
        return "MISO stayed low through every attempt" + strOn +
               ". Check that the chip is powered, that this is the cable in use, and its MISO, SCK and RESET pins.";
    case EnableResult::MisoStuckHigh:
        return "MISO stayed high through every attempt" + strOn +
               ": something holds it there. Check that the chip is powered, that this is the cable in use, and its "
               "MISO, SCK and RESET pins.";
    case EnableResult::MisoInverted:
        return "MISO answered the complement of the echo" + strOn +
               ": the chip is there and in step, but the cable row inverts MISO where the cable does not, or the "
               "other way round. Check the MISO line's inversion (\"~\") in the cable's row.";
    case EnableResult::OutOfStep:
    case EnableResult::NoEcho:
        return "The chip answered" + strOn +
               ", but never in step. Check the cable's SCK and MOSI pins, and try a slower clock.";
    }
    return {};
}

std::string NotRespondingMessage(CProgrammer::EnableResult result, const CableInfo& cable)
{
    const std::string strReason = NotRespondingReason(result, cable);
    return strReason.empty() ? "Device not responding" : "Device not responding\n" + strReason;
}
