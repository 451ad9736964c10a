// Whether a port answers at a base address, and of which kind it is; and the
// operating mode of an ECP port through its extended control register.
#include "ParallelPort.h"

#include <cassert>
#include <string>

namespace {
constexpr WORD kEppAddressOffset = 3;
constexpr WORD kEcrOffset = 0x402;
// EPP registers run from base + 3 to base + 7; from 0x3BC that would reach 0x3C3, inside the range
// of VGA adapters.
constexpr WORD kBaseWithoutEpp = 0x3BC;
constexpr BYTE kEcrModeMask = 0xE0;

// Mode values indexed by the ECR mode field (bits 7..5); 101 is reserved.
constexpr int kModeOfField[8] = {ECPModeSPP, ECPModePS2,  ECPModeFIFO, ECPModeECP,
                                 ECPModeEPP, ECPModeNone, ECPModeTest, ECPModeConfig};
// ECR mode field of each mode value 1 to 7.
constexpr BYTE kFieldOfMode[8] = {0x00, 0x00, 0x20, 0x40, 0x60, 0x80, 0xC0, 0xE0};
}  // namespace

BOOL CParallelPort::DetectPort(WORD nBase, CParallelPortInfo& info)
{
    // The plain data test comes last because an ECP or EPP port can pass it too, and would then be
    // filed as SPP or PS2.
    if (IsECPPort(nBase)) {
        info.m_nBaseAddress = nBase;
        info.m_nType = PortTypeECP;
        info.m_nECPMode = ReadECPMode(nBase);
        return TRUE;
    }
    if (nBase != kBaseWithoutEpp && IsEPPPort(nBase)) {
        info.m_nBaseAddress = nBase;
        info.m_nType = PortTypeEPP;
        info.m_nECPMode = ECPModeNone;
        return TRUE;
    }
    // Presence has to be settled first: IsPS2Port takes data that fails to read back as the sign
    // of a bidirectional port, and an empty address can show the same.
    if (IsPortPresent(nBase)) {
        info.m_nType = IsPS2Port(nBase) ? PortTypePS2 : PortTypeSPP;
        info.m_nBaseAddress = nBase;
        info.m_nECPMode = ECPModeNone;
        return TRUE;
    }
    info = CParallelPortInfo();
    return FALSE;
}

BOOL CParallelPort::ClassifyByModes(int nPort, WORD nBase, CParallelPortInfo& info)
{
    // Commas at both ends let has match whole words only, so a listed ECPEPP does not count as
    // ECP. An empty list becomes ",," and leaves info untouched.
    const std::string strModes = "," + platform::CurrentMachine().LptModes(nPort) + ",";
    if (strModes == ",,")
        return FALSE;
    const auto has = [&strModes](const char* pszMode) {
        return strModes.find("," + std::string(pszMode) + ",") != std::string::npos;
    };
    info.m_nBaseAddress = nBase;
    // The kernel's driver keeps the ECR to itself: the ECP mode is not read.
    info.m_nECPMode = ECPModeNone;
    if (has("ECP"))
        info.m_nType = PortTypeECP;
    else if (has("EPP"))
        info.m_nType = PortTypeEPP;
    else if (has("TRISTATE"))
        info.m_nType = PortTypePS2;
    else
        info.m_nType = PortTypeSPP;
    return TRUE;
}

BOOL CParallelPort::IsECPPort(WORD nBase)
{
    const BYTE byEcr = PortIn(static_cast<WORD>(nBase + kEcrOffset));
    int nControlBit1 = (ReadControlAt(nBase) >> 1) & 1;
    if ((byEcr & 0x01) == 0 || (byEcr & 0x02) != 0)
        return FALSE;
    // Where only ten address bits are decoded, base + 0x402 lands on the control register at base
    // + 2. ECR bit 1 is 0 by now, so control bit 1 must be 1 to tell the two registers apart.
    if (nControlBit1 == 0) {
        WriteControlAt(nBase, 0x0F);
        nControlBit1 = (ReadControlAt(nBase) >> 1) & 1;
    }
    if (nControlBit1 == ((byEcr >> 1) & 1))
        return FALSE;
    // Bit 0 is read-only and reads 1 while the FIFO is empty, so an ECR returns 0x34 as 0x35. The
    // old value goes back before the result is judged, whichever way it falls.
    PortOut(static_cast<WORD>(nBase + kEcrOffset), 0x34);
    const BYTE byReadBack = PortIn(static_cast<WORD>(nBase + kEcrOffset));
    PortOut(static_cast<WORD>(nBase + kEcrOffset), byEcr);
    return byReadBack == 0x35;
}

BOOL CParallelPort::IsEPPPort(WORD nBase)
{
    const WORD nAddress = static_cast<WORD>(nBase + kEppAddressOffset);
    for (BYTE byPattern : {BYTE{0x55}, BYTE{0xAA}}) {
        PortOut(nAddress, byPattern);
        ClearEPPTimeout(nBase);
        const BYTE byReadBack = PortIn(nAddress);
        ClearEPPTimeout(nBase);
        if (byReadBack != byPattern)
            return FALSE;
    }
    return TRUE;
}

BOOL CParallelPort::ClearEPPTimeout(WORD nBase)
{
    // Chips differ in what clears the flag: a status read, writing 1 to it or writing 0. All three
    // are done in turn.
    ReadStatusAt(nBase);
    PortOut(static_cast<WORD>(nBase + 1), 0x01);
    PortOut(static_cast<WORD>(nBase + 1), 0x00);
    return ReadStatusAt(nBase) & 0x01;
}

BOOL CParallelPort::IsPortPresent(WORD nBase)
{
    WriteControlAt(nBase, 0x0F);
    WriteDataAt(nBase, 0x55);
    if (ReadDataAt(nBase) != 0x55)
        return FALSE;
    WriteDataAt(nBase, 0xAA);
    return ReadDataAt(nBase) == 0xAA;
}

BOOL CParallelPort::IsPS2Port(WORD nBase)
{
    // Direction bit 5 stops a bidirectional port from driving its data lines, so the written value
    // no longer reads back. The second pattern covers lines that happen to rest at 0x55.
    WriteControlAt(nBase, 0x2F);
    BOOL bBidirectional = FALSE;
    WriteDataAt(nBase, 0x55);
    if (ReadDataAt(nBase) != 0x55) {
        bBidirectional = TRUE;
    } else {
        WriteDataAt(nBase, 0xAA);
        bBidirectional = ReadDataAt(nBase) != 0xAA;
    }
    WriteControlAt(nBase, 0x0F);
    return bBidirectional;
}

int CParallelPort::ReadECPMode(WORD nBase)
{
    return kModeOfField[(PortIn(static_cast<WORD>(nBase + kEcrOffset)) & kEcrModeMask) >> 5];
}

void CParallelPort::SetECPMode(int nMode)
{
    assert(IsOpen());
    assert(s_Ports[m_nPortIndex].m_nType == PortTypeECP);
    assert(nMode >= ECPModeSPP && nMode <= ECPModeConfig);
    const WORD nEcr = static_cast<WORD>(m_nBaseAddress + kEcrOffset);
    // The low five bits are kept: ECR 0x15 with mode value 2 becomes 0x35.
    const BYTE byEcr = static_cast<BYTE>((PortIn(nEcr) & 0x1F) | kFieldOfMode[nMode]);
    PortOut(nEcr, byEcr);
    s_Ports[m_nPortIndex].m_nECPMode = nMode;
}

int CParallelPort::GetECPMode()
{
    assert(IsOpen());
    assert(s_Ports[m_nPortIndex].m_nType == PortTypeECP);
    // The register is read only where asserts are compiled in; the result is the stored copy,
    // which SetECPMode updates.
    assert(ReadECPMode(m_nBaseAddress) == s_Ports[m_nPortIndex].m_nECPMode);
    return s_Ports[m_nPortIndex].m_nECPMode;
}
