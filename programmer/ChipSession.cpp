#include "ChipSession.h"

#include "Machine.h"

#include <algorithm>

namespace {
constexpr BYTE kReadSignature = 0x30;
constexpr BYTE kPollReady = 0xF0;
constexpr BYTE kBusyBit = 0x01;
constexpr DWORD kSlowerClockFactor = 4;
constexpr BYTE kProgrammingEnable[4] = {0xAC, 0x53, 0x00, 0x00};
// Long enough for a chip on a 32 kHz crystal to see RESET high.
constexpr std::uint32_t kResetPulseUs = 100;
}  // namespace

CChipSession::CChipSession(CProgrammingLink& link, CProgressSink& sink) : m_link(link), m_sink(sink) {}

CChipSession::~CChipSession() { End(); }

void CChipSession::End()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    m_link.PowerDown();
}

std::uint64_t CChipSession::Scaled(std::uint32_t nMicroseconds) const
{
    return std::uint64_t{nMicroseconds} * (100 + kWaitMarginPercent) / 100 * std::max<UINT>(m_link.ByteFactor(), 1);
}

void CChipSession::WaitPrescribed(std::uint32_t nMicroseconds)
{
    CProgrammingLink::WaitMicroseconds(Scaled(nMicroseconds));
}

CChipSession::Outcome CChipSession::Start(const PartInfo* pForced)
{
    m_bActive = true;
    // The short bit, paced in real time, and a chip out of step brought
    // back by a reset pulse, which restarts its framing: the frames are
    // never shifted by a bit, so a chip that hears them wrongly can never
    // take one for a write.
    m_link.SetBitMode(CProgrammingLink::BitMode::Short);
    m_link.SetResync(CProgrammingLink::Resync::ResetPulse);
    m_link.PowerUpFor(Scaled(kResetWaitUs));
    m_enableResult = m_link.Enable();
    // A chip clocked too fast misses edges and answers out of step, or
    // nothing but zeros: one more try at a quarter of the rate. A MISO
    // that nothing drives has nothing to do with the clock. A part that
    // answers but never echoes is told by its signature before that.
    if (m_enableResult == CProgrammingLink::EnableResult::OutOfStep && FindsPartWithoutEcho(pForced))
        return Identify(pForced);
    if (m_enableResult == CProgrammingLink::EnableResult::OutOfStep ||
        m_enableResult == CProgrammingLink::EnableResult::MisoStuckLow) {
        const DWORD dwPhase = m_link.SckPhase();
        m_link.SetSckPhase(kSlowerClockFactor * dwPhase);
        m_enableResult = m_link.Enable();
        if (m_enableResult != CProgrammingLink::EnableResult::Echoed)
            m_link.SetSckPhase(dwPhase);
    }
    if (m_enableResult == CProgrammingLink::EnableResult::Echoed)
        return Identify(pForced);
    End();
    return Outcome::NotResponding;
}

bool CChipSession::FindsPartWithoutEcho(const PartInfo* pForced)
{
    // A part without a reliable echo is in step after a RESET pulse, with
    // no SCK pulse needed to get there; its signature then says whether it
    // is one. Any other chip that gave no echo stays not responding.
    Restart();
    Signature signature{};
    for (std::size_t nIndex = 0; nIndex < signature.size(); ++nIndex)
        signature[nIndex] = Command(kReadSignature, 0x00, static_cast<BYTE>(nIndex), 0x00);
    const PartInfo* pPart = pForced != nullptr ? pForced : FindPartBySignature(signature);
    return pPart != nullptr && !pPart->bEnableEchoes;
}

void CChipSession::Restart()
{
    m_link.ResetHigh();
    CProgrammingLink::WaitMicroseconds(kResetPulseUs);
    m_link.ResetLow();
    WaitPrescribed(kResetWaitUs);
    BYTE byIn[4];
    m_link.SendInstruction(kProgrammingEnable, byIn);
}

CChipSession::Outcome CChipSession::Adopt(const PartInfo* pForced)
{
    m_bActive = true;
    return Identify(pForced);
}

CChipSession::Outcome CChipSession::Identify(const PartInfo* pForced)
{
    for (std::size_t nIndex = 0; nIndex < m_signature.size(); ++nIndex)
        m_signature[nIndex] = Command(kReadSignature, 0x00, static_cast<BYTE>(nIndex), 0x00);
    m_pPart = pForced != nullptr ? pForced : FindPartBySignature(m_signature);
    if (m_pPart != nullptr)
        return Outcome::Ready;
    m_pPart = &DesignPart();
    End();
    return Outcome::UnknownPart;
}

BYTE CChipSession::Command(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    const BYTE byOut[4] = {by1, by2, by3, by4};
    BYTE byIn[4];
    m_link.SendInstruction(byOut, byIn);
    if (m_sink.StopRequested())
        throw CStopRequested();
    return byIn[3];
}

bool CChipSession::ChipErase()
{
    Command(0xAC, 0x80, 0x00, 0x00);
    return WaitReady(m_pPart->nEraseWaitUs);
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
    for (std::uint64_t nPoll = 0; (Command(kPollReady, 0x00, 0x00, 0x00) & kBusyBit) != 0; ++nPoll) {
        if (OutOfTime(nStart, nBound, nPoll))
            return false;
    }
    return true;
}

bool CChipSession::PollLocation(BYTE by1, BYTE by2, BYTE by3, BYTE byExpected, const std::array<BYTE, 2>& busyReads,
                                std::uint32_t nMicroseconds)
{
    if (std::find(busyReads.begin(), busyReads.end(), byExpected) != busyReads.end()) {
        WaitPrescribed(nMicroseconds);
        return true;
    }
    const std::uint64_t nStart = platform::CurrentMachine().Microseconds();
    const std::uint64_t nBound = Scaled(nMicroseconds) * kBusyBoundFactor;
    for (std::uint64_t nPoll = 0; Command(by1, by2, by3, 0x00) != byExpected; ++nPoll) {
        if (OutOfTime(nStart, nBound, nPoll))
            return false;
    }
    return true;
}
