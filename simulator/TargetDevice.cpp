/*
 * Turns changes of supply and pin levels into programming sessions on the serial interface.
 * SetLines sorts each change in turn as power, RESET or SCK, and only an SCK edge in programming
 * mode reaches the interface's bit stream. RESET going low merely enters the mode; the first clock
 * edge opens the session and tells the listener. Latch copies the fuses out of the memory and
 * derives from them the clock and the cut-off flag, which decide whether the mode can be entered
 * at all.
 */
#include "TargetDevice.h"

#include <utility>

namespace simulator {

namespace {

constexpr BYTE kSckPin = 0x01;    // data bit 0
constexpr BYTE kResetPin = 0x02;  // data bit 1
constexpr BYTE kMosiPin = 0x01;   // control bit 0 (Strobe)
constexpr BYTE kMisoPin = 0x40;   // status bit 6 (Ack)
constexpr std::uint64_t kNanosecondsPerMicrosecond = 1000;

}  // namespace

TargetDevice::TargetDevice(Clock clock, const ChipFacts& chip) : m_serial(std::move(clock), chip) { Latch(); }

void TargetDevice::SetPowered(bool bPowered)
{
    if (bPowered == m_bSupply)
        return;
    // The chip has power only if both the supply and the lines say so, so a change here that
    // leaves that result alone must not restart it.
    const bool bWasPowered = Powered();
    m_bSupply = bPowered;
    if (Powered() != bWasPowered)
        OnPowerChanged();
}

void TargetDevice::OnPowerChanged()
{
    m_serial.CancelOperation();
    if (!Powered()) {
        LeaveProgrammingMode();
        return;
    }
    // Latching goes first, because EnterProgrammingMode refuses on the cut-off flag it sets.
    Latch();
    if (!m_lines.bReset)
        EnterProgrammingMode();
}

bool TargetDevice::Save(const std::string& strPath) const
{
    std::string strReason;
    return WriteStateFile(strPath, StateFileContents(), strReason);
}

bool TargetDevice::Load(const std::string& strPath)
{
    std::string strReason;
    if (LoadFile(strPath, strReason) == LoadResult::Loaded)
        return true;
    // Resetting the contents changes the fuses too, so they are latched again, here even within
    // programming mode.
    m_serial.Contents().Reset();
    Latch();
    return false;
}

LoadResult TargetDevice::LoadFile(const std::string& strPath, std::string& strReason)
{
    m_serial.CancelOperation();
    const LoadResult result = ReadStateFile(strPath, m_serial.Contents(), strReason);
    // A chip replaced between sessions powers up with its own fuses;
    // within programming mode they are latched already.
    if (result == LoadResult::Loaded && !InProgrammingMode())
        Latch();
    return result;
}

void TargetDevice::SetFuses(const ChipMemory::Fuses& fuses)
{
    m_serial.Contents().SetFuseBytes(fuses);
    if (!InProgrammingMode())
        Latch();
}

void TargetDevice::SetBoardClockKHz(std::uint32_t nKHz)
{
    m_nBoardClockKHz = nKHz;
    if (!InProgrammingMode())
        Latch();
}

ClockChoice TargetDevice::ClockOf(const ChipMemory::Fuses& fuses) const
{
    const ClockFuses& clock = Chip().clock;
    if (clock.byMask == 0)
        return {ClockSource::Crystal, 0};
    const unsigned nValue = ClockFieldValue(clock, fuses[static_cast<std::size_t>(clock.byte)]);
    // The PLL fuse counts only together with one value of the clock field; with any other value
    // the table entry below applies.
    if (ChipMemory::IsProgrammed(fuses, clock.pll) && nValue == clock.byPllChoice)
        return {ClockSource::Internal, clock.nPllKHz};
    return clock.choices[nValue];
}

// Each step rounds down. An internal 8000 kHz at a latitude of 90 percent gives 7200, CKDIV8 makes
// that 900, and a clock percent of 50 leaves 450.
std::uint32_t TargetDevice::ClockKHz() const
{
    const ClockChoice& choice = m_latchedClock;
    std::uint64_t nKHz = m_nBoardClockKHz;
    if (choice.source == ClockSource::Internal)
        nKHz = std::uint64_t{choice.nKHz} * Latitude().nClockPercent / 100;
    else if (Chip().clock.byMask == 0 && m_nBoardClockKHz == 0)
        nKHz = kCrystalKHz;
    if (ChipMemory::IsProgrammed(m_latched, Chip().clock.ckdiv8))
        nKHz /= 8;
    return static_cast<std::uint32_t>(nKHz * m_nClockPercent / 100);
}

std::uint64_t TargetDevice::SckNow() const
{
    return m_sckClock ? m_sckClock() : m_serial.Now() * kNanosecondsPerMicrosecond;
}

void TargetDevice::Latch()
{
    m_latched = Contents().FuseBytes();
    m_latchedClock = ClockOf(m_latched);
    const ChipFacts& chip = Chip();
    const ClockSource source = m_latchedClock.source;
    // A part without clock fuses has its crystal on the board.
    const bool bNoClock = source == ClockSource::Reserved ||
                          (source != ClockSource::Internal && chip.clock.byMask != 0 && m_nBoardClockKHz == 0);
    // Any one of these keeps the chip out. An unprogrammed SPIEN counts only on a part that has
    // that fuse.
    m_bCutOff = ChipMemory::IsProgrammed(m_latched, chip.rstdisbl) || ChipMemory::IsProgrammed(m_latched, chip.dwen) ||
                (chip.spien.bPresent && !ChipMemory::IsProgrammed(m_latched, chip.spien)) || bNoClock;
}

void TargetDevice::LatchOnModeChange()
{
    if (!Chip().bFusesLatchAtPowerUp)
        Latch();
}

void TargetDevice::EnterProgrammingMode()
{
    // The fuses the chip has been running with decide here; those latched just below are judged in
    // OpenSession, at the first clock edge.
    if (m_bCutOff)
        return;
    LatchOnModeChange();
    m_bInMode = true;
    m_sckTiming.Start(SckNow());
    m_serial.StartFrames();
}

void TargetDevice::OpenSession()
{
    m_bSessionOpen = true;
    if (m_onProgrammingMode)
        m_onProgrammingMode(true);
    // The memory may have been replaced: latch what it holds now.
    LatchOnModeChange();
    // The listener was already told true, so it is told false here to keep the calls paired. With
    // the mode flag cleared, SetLines drops the edge that opened the session.
    if (m_bCutOff) {
        m_bInMode = false;
        m_serial.Disable();
        m_bSessionOpen = false;
        if (m_onProgrammingMode)
            m_onProgrammingMode(false);
    }
}

void TargetDevice::LeaveProgrammingMode()
{
    m_serial.Disable();
    if (!m_bInMode)
        return;
    m_bInMode = false;
    // Leaving programming mode restarts the chip with what was written.
    LatchOnModeChange();
    // RESET may go low and high again without a clock edge; no session was opened then, and the
    // listener hears nothing.
    if (m_bSessionOpen) {
        m_bSessionOpen = false;
        if (m_onProgrammingMode)
            m_onProgrammingMode(false);
    }
}

void TargetDevice::BeginOwnCode()
{
    // A repeated call is ignored, so the listener gets one true for each false.
    if (m_bOwnCode)
        return;
    m_bOwnCode = true;
    if (m_onProgrammingMode)
        m_onProgrammingMode(true);
}

void TargetDevice::EndOwnCode()
{
    if (!m_bOwnCode)
        return;
    m_bOwnCode = false;
    if (m_onProgrammingMode)
        m_onProgrammingMode(false);
}

void TargetDevice::OwnMemoryChanged() const
{
    if (m_onMemoryChanged)
        m_onMemoryChanged();
}

void TargetDevice::SetLines(const ChipLines& lines)
{
    const bool bWasPowered = Powered();
    const ChipLines previous = m_lines;
    // Stored before the checks, since Powered and InProgrammingMode read the new levels from here.
    m_lines = lines;
    if (Powered() != bWasPowered) {
        OnPowerChanged();
        return;
    }
    if (!Powered())
        return;
    if (lines.bReset != previous.bReset) {
        // A clock edge in the same instant as RESET is no bit.
        if (lines.bReset)
            LeaveProgrammingMode();
        else
            EnterProgrammingMode();
        return;
    }
    if (!InProgrammingMode() || lines.bSck == previous.bSck)
        return;
    if (!m_bSessionOpen) {
        OpenSession();
        if (!InProgrammingMode())
            return;
    }
    if (m_sckTiming.MissesEdge(Chip(), lines.bSck, SckNow(), ClockKHz()))
        return;
    if (lines.bSck)
        m_serial.OnRisingEdge(lines.bMosi);
    else
        m_serial.OnFallingEdge();
}

std::optional<bool> TargetDevice::Miso() const
{
    // A MISO fault overrides everything else, even the chip's not being in programming mode.
    if (m_serial.MisoLost())
        return m_serial.MisoLostLow() ? std::optional<bool>(false) : std::nullopt;
    if (!InProgrammingMode())
        return std::nullopt;
    return m_serial.MisoBit();
}

// Data 0x01, for example, means SCK high with RESET low.
void TargetDevice::OnOutputsChanged(const platform::ConnectorOutputs& outputs)
{
    ChipLines lines;
    lines.bReset = (outputs.byData & kResetPin) != 0;
    lines.bSck = (outputs.byData & kSckPin) != 0;
    lines.bMosi = (outputs.byControl & kMosiPin) != 0;
    SetLines(lines);
}

BYTE TargetDevice::StatusPins()
{
    // An undriven MISO is nullopt, which does not equal false, so it reads high like a driven one.
    if (Miso() == false)
        return static_cast<BYTE>(platform::kStatusPinsFloating & ~kMisoPin);
    return platform::kStatusPinsFloating;
}

}  // namespace simulator
