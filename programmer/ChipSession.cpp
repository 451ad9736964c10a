#include "ChipSession.h"

#include "ChipClock.h"
#include "Machine.h"

#include <algorithm>

namespace {
constexpr BYTE kReadSignature = 0x30;
constexpr BYTE kPollReady = 0xF0;
constexpr BYTE kBusyBit = 0x01;
constexpr BYTE kLoadExtendedAddress = 0x4D;
constexpr std::uint32_t kSlowerClockFactor = 4;
// The slowest internal oscillator any part has.
constexpr std::uint32_t kSlowestChipHz = 128000;
}  // namespace

CChipSession::CChipSession(CProgrammer& programmer, CProgressSink& sink) : m_programmer(programmer), m_sink(sink) {}

CChipSession::~CChipSession() { End(); }

void CChipSession::End()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    m_programmer.Disconnect();
}

std::uint64_t CChipSession::Scaled(std::uint32_t nMicroseconds) const
{
    return std::uint64_t{nMicroseconds} * (100 + kWaitMarginPercent) / 100 *
           std::max<UINT>(m_programmer.WaitFactor(), 1);
}

void CChipSession::WaitPrescribed(std::uint32_t nMicroseconds) { platform::WaitMicroseconds(Scaled(nMicroseconds)); }

CChipSession::Outcome CChipSession::Start(const PartInfo* pForced)
{
    using EnableResult = CProgrammer::EnableResult;
    m_bActive = true;
    m_bCheckEchoes = false;
    m_clock = {};
    m_enableResult = m_programmer.Connect(Scaled(kResetWaitUs));
    const std::uint32_t nFirstHz = m_programmer.SckHz();
    // A part that never echoes is told by its signature; before it is
    // enabled it need not drive MISO at all.
    if (MayBePartWithoutEcho(m_enableResult) && FindsPartWithoutEcho(pForced))
        m_enableResult = EnableResult::Echoed;
    // A chip clocked too fast misses edges: it answers out of step, nothing
    // but zeros, or nothing at all. Before there is no chip, rates each a
    // quarter of the last, down to one a chip on the slowest internal
    // oscillator takes; a rate the user forced stays. An inverted MISO is
    // the cable row's fault, which no clock mends; nor is a MISO held high
    // where undriven it rests low (a chip too fast for the clock leaves it
    // undriven, holds it low or moves it): something on the line holds it,
    // and every slower attempt would read the same.
    const std::uint32_t nFloorHz = FastestSckHz(kSlowestChipHz);
    const auto stepsDown = [this] {
        return m_bStepDown && m_enableResult != EnableResult::Echoed && m_enableResult != EnableResult::MisoInverted &&
               !HeldMiso(m_enableResult);
    };
    for (std::uint32_t nHz = nFirstHz; stepsDown() && nHz > nFloorHz;) {
        const std::uint32_t nSlower = m_programmer.SetSckLimit(std::max(nHz / kSlowerClockFactor, nFloorHz));
        if (nSlower >= nHz)
            break;
        nHz = nSlower;
        m_enableResult = m_programmer.Enable();
    }
    if (m_enableResult == EnableResult::Echoed && m_programmer.SckHz() != nFirstHz) {
        m_clock.nFirstHz = nFirstHz;
        m_clock.nReachedHz = m_programmer.SckHz();
    }
    if (m_enableResult != EnableResult::Echoed) {
        m_programmer.SetSckLimit(nFirstHz);
        End();
        return Outcome::NotResponding;
    }
    const Outcome outcome = Identify(pForced);
    if (outcome != Outcome::Ready || ChooseClock())
        return outcome;
    return Outcome::NotResponding;
}

bool CChipSession::MayBePartWithoutEcho(CProgrammer::EnableResult result)
{
    // Before it is enabled such a part may leave MISO undriven or answer
    // anything; only a reply that is the echo's complement says more (the
    // cable row's MISO is wrong), or a MISO held high through every
    // attempt where undriven it rests low: no chip answers through that.
    using EnableResult = CProgrammer::EnableResult;
    return result != EnableResult::Echoed && result != EnableResult::MisoInverted && !HeldMiso(result);
}

bool CChipSession::FindsPartWithoutEcho(const PartInfo* pForced)
{
    // A part without a reliable echo is in step after a RESET pulse, with
    // no SCK pulse needed to get there; its signature then says whether it
    // is one. Any other chip that gave no echo stays not responding.
    m_bCheckEchoes = false;
    Restart();
    Signature signature{};
    for (std::size_t nIndex = 0; nIndex < signature.size(); ++nIndex)
        signature[nIndex] = Command(kReadSignature, 0x00, static_cast<BYTE>(nIndex), 0x00);
    const PartInfo* pPart = pForced != nullptr ? pForced : FindPartBySignature(signature);
    return pPart != nullptr && !pPart->bEnableEchoes;
}

bool CChipSession::HeldMiso(CProgrammer::EnableResult result)
{
    // Low is no proof: a chip too fast for the clock that misses every
    // edge may drive its first answer bits, zeros, throughout.
    return result == CProgrammer::EnableResult::MisoStuckHigh;
}

void CChipSession::Restart() { m_programmer.Restart(Scaled(kResetWaitUs)); }

CChipSession::Outcome CChipSession::Adopt(const PartInfo* pForced)
{
    m_bActive = true;
    m_clock = {};
    return Identify(pForced);
}

Signature CChipSession::SignatureNow(bool* pbEchoed)
{
    Signature signature{};
    bool bEchoed = true;
    for (std::size_t nIndex = 0; nIndex < signature.size(); ++nIndex) {
        const BYTE byOut[4] = {kReadSignature, 0x00, static_cast<BYTE>(nIndex), 0x00};
        BYTE byIn[4];
        signature[nIndex] = Exchange(byOut, byIn);
        bEchoed = bEchoed && byIn[1] == byOut[0] && byIn[2] == byOut[1];
    }
    if (pbEchoed != nullptr)
        *pbEchoed = bEchoed;
    return signature;
}

CChipSession::Outcome CChipSession::Identify(const PartInfo* pForced)
{
    m_byBank.reset();
    m_bCheckEchoes = false;
    // No data sheet promises an echo of the first two bytes: a chip that
    // gave it in all three signature reads gives it always, and its echoes
    // are checked from here on; one that did not is checked by its
    // signature read again instead.
    bool bEchoed = false;
    m_signature = SignatureNow(&bEchoed);
    m_pPart = pForced != nullptr ? pForced : FindPartBySignature(m_signature);
    if (m_pPart != nullptr) {
        m_programmer.SetPart(*m_pPart);
        m_bCheckEchoes = bEchoed;
        m_bEchoMissed = false;
        m_bErased = false;
        return Outcome::Ready;
    }
    m_pPart = &DesignPart();
    End();
    return Outcome::UnknownPart;
}

FuseBytes CChipSession::ClockFuses()
{
    FuseBytes fuses{};
    fuses.fill(0xFF);
    // Each byte read once: CKDIV8 mostly shares the clock's byte.
    std::array<bool, kFuseBytes> read{};
    for (const FuseByte byte : {m_pPart->clock.byte, m_pPart->clock.ckdiv8.byte}) {
        const auto nByte = static_cast<std::size_t>(byte);
        if (read[nByte])
            continue;
        read[nByte] = true;
        const FuseByteInfo& fuse = m_pPart->Fuse(byte);
        fuses[nByte] = Command(fuse.readCode[0], fuse.readCode[1], 0x00, 0x00);
    }
    return fuses;
}

std::uint32_t CChipSession::ChipClockHz(bool& bFromFuses)
{
    bFromFuses = false;
    // A programmer that cannot read the fuses as the chip holds them would
    // give a clock made up from its answers.
    if (m_pPart->HasFuses() && m_programmer.Limits().bReadsFusesAndLocks) {
        const std::uint32_t nHz = FuseClockHz(*m_pPart, ClockFuses());
        bFromFuses = nHz != 0;
        if (bFromFuses)
            return nHz;
    }
    return m_nGivenChipHz;
}

bool CChipSession::ChooseClock()
{
    const std::uint32_t nSafeHz = m_programmer.SckHz();
    m_clock = {0, false, nSafeHz, false, m_clock.nFirstHz, m_clock.nReachedHz};
    if (!m_bFollowChipClock)
        return true;
    m_clock.nChipHz = ChipClockHz(m_clock.bFromFuses);
    if (m_clock.nChipHz == 0)
        return true;
    m_clock.nSckHz = m_programmer.SetSckLimit(FastestSckHz(m_clock.nChipHz));
    // Reads only: whatever a chip out of step takes them for, it is never
    // a write.
    if (m_clock.nSckHz == nSafeHz || (SignatureNow() == m_signature && !m_bEchoMissed))
        return true;
    // Powered up afresh, the chip's framing starts over at the rate it
    // answered at.
    m_sink.SetStatus("Slower clock: the chip did not answer in step at the rate its clock allows");
    m_clock.bSteppedBack = true;
    m_programmer.Disconnect();
    m_clock.nSckHz = m_programmer.SetSckLimit(nSafeHz);
    m_enableResult = m_programmer.Connect(Scaled(kResetWaitUs));
    if (m_enableResult == CProgrammer::EnableResult::Echoed) {
        m_bEchoMissed = false;
        if (SignatureNow() == m_signature && !m_bEchoMissed)
            return true;
        m_enableResult = CProgrammer::EnableResult::OutOfStep;
    }
    End();
    return false;
}

BYTE CChipSession::Command(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    const BYTE byOut[4] = {by1, by2, by3, by4};
    BYTE byIn[4];
    return Exchange(byOut, byIn);
}

BYTE CChipSession::Exchange(const BYTE byOut[4], BYTE byIn[4])
{
    m_programmer.Transmit(byOut, byIn);
    if (m_bCheckEchoes && (byIn[1] != byOut[0] || byIn[2] != byOut[1]))
        m_bEchoMissed = true;
    if (m_sink.StopRequested())
        throw CStopRequested();
    return byIn[3];
}

bool CChipSession::StillAnswering()
{
    // A chip whose MISO floats reads all ones, one whose MISO is held low
    // all zeros: no signature is either, and no echo. A part that hid its
    // signature while locked (the AT90S parts all answer alike then) shows
    // its own once a chip erase has cleared the lock.
    const Signature now = SignatureNow();
    bool bSameSignature = now == m_signature;
    if (!bSameSignature && m_bErased) {
        const PartInfo* pShown = FindPartBySignature(now);
        bSameSignature = pShown != nullptr && pShown->signature == now && pShown->bAnswersWhenLocked &&
                         pShown->lockedSignature == m_signature;
    }
    return bSameSignature && !m_bEchoMissed;
}

void CChipSession::SelectFlashBank(UINT nWord)
{
    if (!m_pPart->ExtendsAddress())
        return;
    const auto byBank = static_cast<BYTE>(nWord / PartInfo::kWordsPerBank);
    if (m_byBank == byBank)
        return;
    Command(kLoadExtendedAddress, 0x00, byBank, 0x00);
    m_byBank = byBank;
}

void CChipSession::StartBlocksInFirstBank(CProgrammer::Memory memory)
{
    // A programmer that selects the bank itself starts out from the first
    // one, whatever an earlier session left the chip in: the chip is told
    // so before the first block. Code in the chip itself (a bootloader, on
    // which no lock bit acts) takes no serial instructions and keeps its
    // own bank.
    if (memory == CProgrammer::Memory::Flash && m_pPart->ExtendsAddress() && !m_byBank &&
        m_programmer.Limits().bLockBitsApply)
        SelectFlashBank(0);
}

bool CChipSession::ReadBlock(CProgrammer::Memory memory, UINT nAddress, std::span<BYTE> data)
{
    StartBlocksInFirstBank(memory);
    if (!m_programmer.ReadBlock(memory, nAddress, data))
        return false;
    if (m_sink.StopRequested())
        throw CStopRequested();
    return true;
}

bool CChipSession::WritePage(CProgrammer::Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    StartBlocksInFirstBank(memory);
    if (!m_programmer.WritePage(memory, nAddress, page))
        return false;
    if (m_sink.StopRequested())
        throw CStopRequested();
    return true;
}

bool CChipSession::ChipErase()
{
    Command(0xAC, 0x80, 0x00, 0x00);
    m_bErased = true;
    // A chip known only by what it answers while locked may be any part
    // that answers so: the longest of their erases.
    std::uint32_t nWaitUs = m_pPart->nEraseWaitUs;
    if (m_signature != m_pPart->signature) {
        for (const PartInfo& part : Parts()) {
            if (part.bAnswersWhenLocked && part.lockedSignature == m_signature)
                nWaitUs = std::max(nWaitUs, part.nEraseWaitUs);
        }
    }
    return WaitReady(nWaitUs);
}

bool CChipSession::OutOfTime(std::uint64_t nStart, std::uint64_t nBound, std::uint64_t nPolls)
{
    // A poll is 32 clock pulses: however fast the port, it takes a few
    // microseconds, so the count ends the loop even on a clock that does not
    // move while the chip is polled.
    constexpr std::uint64_t kFastestPollUs = 32;
    return platform::CurrentMachine().Microseconds() - nStart > nBound || nPolls > nBound / kFastestPollUs;
}

bool CChipSession::WaitReady(std::uint32_t nMicroseconds)
{
    if (!m_pPart->bPollsReady) {
        WaitPrescribed(nMicroseconds);
        return true;
    }
    const std::uint64_t nStart = platform::CurrentMachine().Microseconds();
    const std::uint64_t nBound = Scaled(nMicroseconds) * kBusyBoundFactor;
    // The clock is read before each poll, never after it: a thread stopped
    // between a busy answer and the clock (another process ran) must not
    // fail on that old answer. The poll after the bound is the judge.
    for (std::uint64_t nPoll = 0;; ++nPoll) {
        const bool bLate = OutOfTime(nStart, nBound, nPoll);
        if ((Command(kPollReady, 0x00, 0x00, 0x00) & kBusyBit) == 0)
            return true;
        if (bLate)
            return false;
    }
}

BYTE CChipSession::PollLocation(BYTE by1, BYTE by2, BYTE by3, BYTE byExpected, const std::array<BYTE, 2>& busyReads,
                                std::uint32_t nMicroseconds)
{
    const auto IsBusyRead = [&busyReads](BYTE byRead) {
        return std::find(busyReads.begin(), busyReads.end(), byRead) != busyReads.end();
    };
    if (IsBusyRead(byExpected)) {
        WaitPrescribed(nMicroseconds);
    } else {
        const std::uint64_t nStart = platform::CurrentMachine().Microseconds();
        const std::uint64_t nBound = Scaled(nMicroseconds) * kBusyBoundFactor;
        // Done once the location reads anything but busy, whether or not it
        // is what was written; the clock read before each poll, as above.
        for (std::uint64_t nPoll = 0;; ++nPoll) {
            const bool bLate = OutOfTime(nStart, nBound, nPoll);
            if (!IsBusyRead(Command(by1, by2, by3, 0x00)) || bLate)
                break;
        }
    }
    // The value is judged by a read of its own: the one that ended the
    // poll may have been shifted out across the end of the write.
    return Command(by1, by2, by3, 0x00);
}
