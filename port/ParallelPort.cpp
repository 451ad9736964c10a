/*
 * Gives a program register access to a parallel port through static state that all objects share:
 * the choice of back end, the driver's function pointers and the port table. The first
 * construction fills these, and later objects reuse them. An object must then be opened, which
 * claims the device and takes its base address from the table. Reads and writes pass from the
 * public methods to the base-address helpers, which add the register offset and undo the
 * inversions, and end in PortIn or PortOut, which pick the driver or the machine.
 */
#include "ParallelPort.h"

#include "Errors.h"

#include <cassert>
#include <cstdio>
#include <utility>

using platform::CurrentMachine;
using platform::Trace;

namespace {
// The port driver library keeps the name it has always had, in the form the
// Linux loader expects.
constexpr const char* kDriverLibrary = "libdlportio.so";
// XOR undoes itself, so the same mask serves reading and writing: pin levels 0x0C go out as 0x0C ^
// 0x0B = 0x07, and 0x07 reads back as 0x0C.
constexpr BYTE kControlInverted = 0x0B;
constexpr BYTE kStatusInverted = 0x80;
// The order matters: ports are numbered as they are found, and the first base gets special
// treatment in DetectLegacyPorts.
constexpr WORD kLegacyBases[] = {0x3BC, 0x378, 0x278};
constexpr int kLptDevices = 3;
}  // namespace

IMPLEMENT_DYNAMIC(CParallelPort, CObject)

int CParallelPort::s_nInstanceCount = 0;
BOOL CParallelPort::s_bUseDriver = FALSE;
platform::LibraryHandle CParallelPort::s_hDriverDll = nullptr;
CParallelPort::ReadPortFunction CParallelPort::s_pfnReadPort = nullptr;
CParallelPort::WritePortFunction CParallelPort::s_pfnWritePort = nullptr;
// Outlives the last object: the destructor leaves it filled, and only the next set-up clears it.
std::vector<CParallelPortInfo> CParallelPort::s_Ports;

CParallelPort::CParallelPort(NoDevices noDevices)
    : m_hPort(INVALID_HANDLE_VALUE), m_nPortIndex(-1), m_dwTimeout(1000), m_nBaseAddress(0)
{
    if (++s_nInstanceCount != 1)
        return;
    // The destructor does not run for an object whose constructor throws, so the count and the
    // library have to be put back here.
    try {
        SetUp(noDevices);
    } catch (...) {
        // Without this the next construction would skip the set-up and run
        // on a half-chosen back end.
        --s_nInstanceCount;
        FreeDriver();
        throw;
    }
}

void CParallelPort::SetUp(NoDevices noDevices)
{
    s_bUseDriver = IsNTPlatform();
    // PortIn and PortOut call through the driver's pointers once s_bUseDriver is set, so the
    // library must be loaded before a port is probed.
    if (s_bUseDriver && !LoadDriver()) {
        Trace("Running on Windows NT / Windows 2000 and the DriverLINX PORTIO driver is not installed, aborting !!\n");
        ThrowParallelException(0);
    }

    platform::Machine& machine = CurrentMachine();
    HANDLE hDevices[kLptDevices];
    int nDevices = 0;
    std::string strProblems;
    // Every slot of hDevices gets a value here. The reasons for failed opens are gathered but used
    // only if no device opens at all.
    for (int nPort = 1; nPort <= kLptDevices; ++nPort) {
        hDevices[nPort - 1] = machine.OpenLptDevice(nPort);
        if (hDevices[nPort - 1] != INVALID_HANDLE_VALUE)
            ++nDevices;
        else if (!platform::GetLastErrorDetail().empty())
            strProblems += "\n" + platform::GetLastErrorDetail();
    }
    // Allowed to find none, the ports the machine reports are still kept
    // with their bases, so that opening one tells what is wrong with it.
    if (nDevices == 0 && noDevices == NoDevices::Throw) {
        Trace("No parallel ports are available to Win32, aborting !!\n");
        // No handle is open at this point, since nDevices is 0, so the throw leaves no device
        // claimed.
        ThrowParallelException(platform::ERROR_DEV_NOT_EXIST,
                               strProblems.empty() ? std::string() : "No parallel port could be opened:" + strProblems);
    }

    // A set-up after the last object has gone starts over rather than
    // appending the same ports a second time.
    s_Ports.clear();
    if (machine.ReportsLptBases())
        DetectDevicePorts(hDevices);
    else
        DetectLegacyPorts(nDevices);
    bool bAnyPort = false;
    for (int nPort = 1; nPort <= kLptDevices; ++nPort)
        bAnyPort = bAnyPort || HasPort(nPort);
    if (!bAnyPort)
        Trace("Could not detect any parallel ports on this machine\n");

    // The devices stay open for the probes: on some machines a port can only
    // be reached while its device is claimed.
    for (HANDLE hDevice : hDevices) {
        if (hDevice != INVALID_HANDLE_VALUE)
            machine.CloseLptDevice(hDevice);
    }
}

void CParallelPort::DetectLegacyPorts(int nDevices)
{
    CParallelPortInfo info;
    for (WORD nBase : kLegacyBases) {
        // The first base is probed whatever the device count; the others only while fewer ports
        // than devices have been found. With one device, silence at 0x3BC and an answer at 0x378,
        // the table holds one port and 0x278 is not touched.
        if (nBase != kLegacyBases[0] && static_cast<int>(s_Ports.size()) >= nDevices)
            break;
        if (DetectPort(nBase, info))
            s_Ports.push_back(info);
    }
}

void CParallelPort::DetectDevicePorts(const HANDLE* phDevices)
{
    platform::Machine& machine = CurrentMachine();
    for (int nPort = 1; nPort <= kLptDevices; ++nPort) {
        // A fresh entry each time round, so a device without a base yields base 0 and not its
        // predecessor's values.
        CParallelPortInfo info;
        WORD nBase = 0;
        // A port whose kernel lists its modes is classified by them: the
        // probes write patterns to the data pins, where a cable is. One
        // that is there but cannot be probed now, or does not answer the
        // probes, is still the kernel's port: it keeps its place and its
        // base and is classified when it is opened.
        if (machine.LptDeviceBase(nPort, nBase) && !ClassifyByModes(nPort, nBase, info) &&
            (phDevices[nPort - 1] == INVALID_HANDLE_VALUE || !DetectPort(nBase, info)))
            info.m_nBaseAddress = nBase;
        // Pushed even when it is a hole, which keeps LPTn at index n-1. If only LPT2 has a port,
        // the table ends as a hole followed by LPT2.
        s_Ports.push_back(info);
    }
    // Only holes at the end are dropped; HasPort treats a number past the end just like a hole.
    while (!s_Ports.empty() && s_Ports.back().m_nBaseAddress == 0)
        s_Ports.pop_back();
}

bool CParallelPort::HasPort(int nPort)
{
    // The range tests come first because they guard the index.
    return nPort >= 1 && nPort <= static_cast<int>(s_Ports.size()) && s_Ports[nPort - 1].m_nBaseAddress != 0;
}

std::string CParallelPort::DescribePort(int nPort)
{
    if (!HasPort(nPort))
        return {};
    const std::string strName = CurrentMachine().LptDeviceName(nPort);
    char szBase[16];
    std::snprintf(szBase, sizeof szBase, "0x%x", static_cast<unsigned>(s_Ports[nPort - 1].m_nBaseAddress));
    return "LPT" + std::to_string(nPort) + (strName.empty() ? "" : ": " + strName) + " at " + szBase;
}

std::string CParallelPort::MissingPortDetail(int nPort)
{
    // A machine that probes for its ports has no more to say about a missing
    // one than that it is missing; the ports it has are the user's choice.
    platform::Machine& machine = CurrentMachine();
    WORD nBase = 0;
    std::string strDetail = "LPT" + std::to_string(nPort) + " does not exist";
    // The base is not used. Asking again makes the error detail read next belong to this port and
    // not to some earlier failure.
    if (machine.ReportsLptBases() && !machine.LptDeviceBase(nPort, nBase))
        strDetail += ": " + platform::GetLastErrorDetail();
    std::string strPorts;
    for (int nOther = 1; nOther <= kLptDevices; ++nOther) {
        if (HasPort(nOther))
            strPorts += "\n" + DescribePort(nOther);
    }
    strDetail += strPorts.empty() ? "\nThis PC has no parallel port." : "\nThe parallel ports of this PC:" + strPorts;
    return strDetail;
}

CParallelPort::~CParallelPort()
{
    // Close needs only the machine, not the driver library, so it can follow FreeDriver.
    if (--s_nInstanceCount == 0)
        FreeDriver();
    Close();
}

void CParallelPort::Open(int nPort)
{
    assert(nPort >= 1);
    // Gives up a port opened earlier, so an Open that then fails leaves the object closed.
    Close();
    if (!HasPort(nPort)) {
        Trace("Could not find the parallel port, LPT%d\n", nPort);
        ThrowParallelException(platform::ERROR_FILE_NOT_FOUND, MissingPortDetail(nPort));
    }
    m_nPortIndex = nPort - 1;
    m_nBaseAddress = s_Ports[m_nPortIndex].m_nBaseAddress;
    m_hPort = CurrentMachine().OpenLptDevice(nPort);
    if (m_hPort == INVALID_HANDLE_VALUE) {
        // Puts the fields back to their closed state before throwing; m_hPort already holds the
        // invalid handle.
        m_nPortIndex = -1;
        m_nBaseAddress = 0;
        Trace("Failed to open parallel port, LPT%d\n", nPort);
        ThrowParallelException(0);
    }
    // A reference into the shared table, so a classification made now also serves later opens by
    // other objects.
    CParallelPortInfo& info = s_Ports[m_nPortIndex];
    if (info.m_nType == PortTypeNone && !ClassifyByModes(nPort, m_nBaseAddress, info) &&
        !DetectPort(m_nBaseAddress, info))
        info.m_nBaseAddress = m_nBaseAddress;
}

void CParallelPort::Close()
{
    // Makes a second Close harmless; Open and the destructor both call it without checking.
    if (!IsOpen())
        return;
    const bool bClosed = CurrentMachine().CloseLptDevice(m_hPort);
    // The object counts as closed even if the machine reports a failure, which is only traced, as
    // the destructor also comes through here.
    m_hPort = INVALID_HANDLE_VALUE;
    m_nPortIndex = -1;
    m_nBaseAddress = 0;
    if (!bClosed)
        Trace("Failed to close the parallel port, GetLastError:%d\n", static_cast<int>(platform::GetLastError()));
}

void CParallelPort::WriteData(BYTE byData)
{
    assert(IsOpen());
    WriteDataAt(m_nBaseAddress, byData);
}

BYTE CParallelPort::ReadData()
{
    assert(IsOpen());
    return ReadDataAt(m_nBaseAddress);
}

void CParallelPort::WriteControl(BYTE byControl)
{
    assert(IsOpen());
    WriteControlAt(m_nBaseAddress, byControl);
}

BYTE CParallelPort::ReadControl()
{
    assert(IsOpen());
    return ReadControlAt(m_nBaseAddress);
}

BYTE CParallelPort::ReadStatus()
{
    assert(IsOpen());
    return ReadStatusAt(m_nBaseAddress);
}

CParallelPortInfo CParallelPort::GetPortInfo() const
{
    assert(IsOpen());
    // The index is valid only while the port is open; the caller gets a copy of the entry.
    return s_Ports[m_nPortIndex];
}

BOOL CParallelPort::IsPortAvailable(int nPort)
{
    platform::Machine& machine = CurrentMachine();
    const HANDLE hDevice = machine.OpenLptDevice(nPort);
    if (hDevice != INVALID_HANDLE_VALUE) {
        machine.CloseLptDevice(hDevice);
        return TRUE;
    }
    const DWORD dwError = platform::GetLastError();
    // A device that exists but refuses to open with one of these errors still counts as available,
    // so TRUE does not promise that Open will succeed.
    return platform::IsAccessDenied(dwError) || dwError == platform::ERROR_GEN_FAILURE;
}

void CParallelPort::Dump(CDumpContext& dc) const
{
    CObject::Dump(dc);
    dc << "m_hPort = " << reinterpret_cast<const void*>(m_hPort) << "\n";
}

BOOL CParallelPort::IsNTPlatform() { return CurrentMachine().NeedsPortDriver() ? TRUE : FALSE; }

BOOL CParallelPort::LoadDriver()
{
    assert(s_hDriverDll == nullptr);
    platform::Machine& machine = CurrentMachine();
    s_hDriverDll = machine.LoadLibrary(kDriverLibrary);
    if (s_hDriverDll == nullptr) {
        Trace("Could not find the load the DriverLINX dll, please ensure DriverLINX driver is installed\n");
        return FALSE;
    }
    s_pfnReadPort = reinterpret_cast<ReadPortFunction>(machine.GetProcAddress(s_hDriverDll, "DlPortReadPortUchar"));
    s_pfnWritePort = reinterpret_cast<WritePortFunction>(machine.GetProcAddress(s_hDriverDll, "DlPortWritePortUchar"));
    // Both functions or neither: with one missing, FreeDriver also clears the handle, which the
    // assertion at the top requires on the next attempt.
    if (s_pfnReadPort == nullptr || s_pfnWritePort == nullptr) {
        Trace("Failed to get one of the function pointer`s in the DriverLINX dll\n");
        FreeDriver();
        return FALSE;
    }
    return TRUE;
}

void CParallelPort::FreeDriver()
{
    // Lets the constructor's clean-up call this whether or not a library was loaded, or after
    // LoadDriver has already released it.
    if (s_hDriverDll == nullptr)
        return;
    CurrentMachine().FreeLibrary(s_hDriverDll);
    s_hDriverDll = nullptr;
    s_pfnReadPort = nullptr;
    s_pfnWritePort = nullptr;
}

BYTE CParallelPort::PortIn(WORD nAddress)
{
    if (s_bUseDriver) {
        assert(s_pfnReadPort != nullptr);
        return static_cast<BYTE>(s_pfnReadPort(nAddress));
    }
    return CurrentMachine().PortIn(nAddress);
}

void CParallelPort::PortOut(WORD nAddress, BYTE byValue)
{
    if (s_bUseDriver) {
        assert(s_pfnWritePort != nullptr);
        s_pfnWritePort(nAddress, byValue);
        return;
    }
    CurrentMachine().PortOut(nAddress, byValue);
}

void CParallelPort::WriteDataAt(WORD nBase, BYTE byValue) { PortOut(nBase, byValue); }

BYTE CParallelPort::ReadDataAt(WORD nBase) { return PortIn(nBase); }

void CParallelPort::WriteControlAt(WORD nBase, BYTE byValue)
{
    PortOut(static_cast<WORD>(nBase + 2), static_cast<BYTE>(byValue ^ kControlInverted));
}

BYTE CParallelPort::ReadControlAt(WORD nBase)
{
    return static_cast<BYTE>(PortIn(static_cast<WORD>(nBase + 2)) ^ kControlInverted);
}

BYTE CParallelPort::ReadStatusAt(WORD nBase)
{
    // Only bit 7 is flipped: a raw 0x78 becomes 0xF8.
    return static_cast<BYTE>(PortIn(static_cast<WORD>(nBase + 1)) ^ kStatusInverted);
}

void CParallelPort::ThrowParallelException(DWORD dwError, const std::string& strDetail)
{
    std::string strWords = strDetail;
    // With code 0 the caller's strDetail is dropped. Code and detail are both fetched before the
    // trace below, so they describe the same failure.
    if (dwError == 0) {
        dwError = platform::GetLastError();
        strWords = platform::GetLastErrorDetail();
    }
    Trace("Warning: throwing CParallelException for error %d\n", static_cast<int>(dwError));
    throw CParallelException(dwError, std::move(strWords));
}
