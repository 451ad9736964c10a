// How the window's programmer reaches the chip: the port made ready, the
// chip put in step (the design's part on its own schedule, every other part
// through the core's session on the table-driven link), and the part found.
#include "DeviceProgrammer.h"

#include <algorithm>

bool CDeviceProgrammer::PortReady()
{
    if (m_bOtherProgrammer ? m_otherSession.has_value() : m_link.Port().IsOpen())
        return true;
    Fail(Failure::NoPort);
    return false;
}

bool CDeviceProgrammer::StartProgramming()
{
    m_failure = Failure::None;
    // A newer part found by the last operation gets its data sheet's
    // power-up; the design's part, and a chip not seen yet, the design's.
    // Another programmer than the cable has only the data sheet's.
    if (m_bOtherProgrammer || &m_pSession->Part() != &DesignPart()) {
        if (!StartNewerPart())
            return false;
        if (m_bOtherProgrammer || &m_pSession->Part() != &DesignPart())
            return true;
        // The design's part was put in its place: its own schedule from its
        // own power-up.
        m_pSession->End();
    }
    // The window's own bit and resynchronisation, whatever ran before; until
    // the chip is known, no clock phase shorter than a factory-new newer
    // part takes, however fast the PC.
    m_link.SetBitMode(CProgrammingLink::BitMode::SevenAccess);
    m_link.SetResync(CProgrammingLink::Resync::ClockPulse);
    m_link.SetSevenAccessFloorNs(CProgrammingLink::kDefaultSckPhaseNs);
    m_link.PowerUp();
    // A part that never echoes (the AT90S1200) still answers: it is found
    // by its signature.
    if (!m_link.ProgrammingEnable() &&
        (!CChipSession::MayBePartWithoutEcho(m_link.LastEnable()) || !m_pSession->FindsPartWithoutEcho())) {
        m_link.PowerDown();
        m_sink.Message(NotRespondingText(m_link.LastEnable()));
        Fail(Failure::NotResponding);
        return false;
    }
    if (m_pSession->Adopt() != CChipSession::Outcome::Ready)
        return UnknownChip();
    m_bPartFound = true;
    // The design's part keeps the design's pacing from here on.
    m_link.SetSevenAccessFloorNs(0);
    if (&m_pSession->Part() == &DesignPart())
        return true;
    return UseTableDrivenLink();
}

bool CDeviceProgrammer::UseTableDrivenLink()
{
    // Any other part gets the short bit, paced in real time, so polling
    // sees time pass, and the clock its own clock allows.
    m_link.SetBitMode(CProgrammingLink::BitMode::Short);
    PrepareClock();
    if (m_pSession->ChooseClock())
        return true;
    return ChipLost();
}

void CDeviceProgrammer::PrepareClock()
{
    // The Bit factor slows the cable's safe clock, and a user who asks for
    // it slower keeps it there; another programmer has its own safe clock.
    if (!m_bOtherProgrammer)
        m_link.SetSckPhaseNs(CProgrammingLink::kDefaultSckPhaseNs * std::max<UINT>(m_link.BitFactor(), 1));
    m_pSession->SetClockChoice(m_link.BitFactor() <= 1);
}

bool CDeviceProgrammer::StartNewerPart()
{
    PrepareClock();
    switch (m_pSession->Start()) {
    case CChipSession::Outcome::Ready:
        m_bPartFound = true;
        return true;
    case CChipSession::Outcome::NotResponding:
        return ChipLost();
    case CChipSession::Outcome::UnknownPart:
        break;
    }
    return UnknownChip();
}

bool CDeviceProgrammer::ChipLost()
{
    m_sink.Message(NotRespondingText(m_pSession->EnableResult()));
    Fail(Failure::NotResponding);
    return false;
}

bool CDeviceProgrammer::UnknownChip()
{
    const Signature& signature = m_pSession->ReadSignature();
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "Unknown chip: its signature reads %02X %02X %02X, which is no part in the table, or the chip "
                  "cannot be read. Nothing was written.",
                  signature[0], signature[1], signature[2]);
    m_sink.Message(szText);
    Fail(Failure::UnknownPart);
    return false;
}
