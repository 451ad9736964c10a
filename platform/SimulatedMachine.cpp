/*
 * Stands in for a PC's parallel ports, LPT devices, driver library and clock, keeping the whole
 * state in maps and counters behind one recursive mutex. A register access is decoded to an
 * adapter, carried out, recorded if asked for and counted under that lock; a stall that falls due
 * runs after the lock is released. Time is either a nanosecond counter that sleeps, delays, stalls
 * and tick queries push forward, or the steady clock measured from construction. Waits on the real
 * clock happen outside the lock, so that other threads can go on using the machine.
 */
#include "SimulatedMachine.h"

#include "Errors.h"
#include "RealTime.h"
#include "SharedLibrary.h"

#include <algorithm>

namespace platform {

namespace {
// Candidate offsets for Decode to try; which of them an adapter answers depends on its kind, so
// each is still put to SimulatedPort::Decodes.
constexpr WORD kDecodedOffsets[] = {0, 1, 2, SimulatedPort::kEppAddressOffset, SimulatedPort::kEcrOffset};
}

SimulatedMachine::SimulatedMachine() : m_realStart(std::chrono::steady_clock::now()) {}

SimulatedMachine::~SimulatedMachine()
{
    // Handles that FreeLibrary has already released are gone from the set, so they are not
    // unloaded a second time here.
    for (LibraryHandle hLibrary : m_loadedLibraries)
        UnloadSharedLibrary(hLibrary);
}

void SimulatedMachine::SetNeedsPortDriver(bool bNeeds)
{
    std::lock_guard lock(m_mutex);
    m_bNeedsPortDriver = bNeeds;
}

void SimulatedMachine::SetLibraryDirectory(const std::string& strDirectory)
{
    std::lock_guard lock(m_mutex);
    m_strLibraryDirectory = strDirectory;
}

void SimulatedMachine::SetLptDevice(int nPort, LptDevice state)
{
    std::lock_guard lock(m_mutex);
    m_lptDevices[nPort] = state;
}

void SimulatedMachine::SetLptBase(int nPort, WORD nBase)
{
    std::lock_guard lock(m_mutex);
    m_lptBases[nPort] = nBase;
}

bool SimulatedMachine::ReportsLptBases()
{
    std::lock_guard lock(m_mutex);
    return !m_lptBases.empty();
}

std::string SimulatedMachine::LptModes(int nPort)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lptBases.find(nPort);
    // An LPT number without a named base and a named base without an adapter both end up as
    // m_ports.end(), so one test covers the two and yields an empty string.
    const auto port = it == m_lptBases.end() ? m_ports.end() : m_ports.find(it->second);
    if (port == m_ports.end())
        return {};
    switch (port->second->Kind()) {
    case SimulatedPortKind::Spp:
        return "PCSPP";
    case SimulatedPortKind::Bidirectional:
        return "PCSPP,TRISTATE";
    case SimulatedPortKind::Epp:
        return "PCSPP,TRISTATE,EPP";
    case SimulatedPortKind::Ecp:
        break;
    }
    return "PCSPP,TRISTATE,COMPAT,ECP";
}

bool SimulatedMachine::HasParallelPort()
{
    std::lock_guard lock(m_mutex);
    return !m_ports.empty() || std::any_of(m_lptDevices.begin(), m_lptDevices.end(),
                                           [](const auto& device) { return device.second != LptDevice::Absent; });
}

bool SimulatedMachine::LptDeviceBase(int nPort, WORD& nBase)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lptBases.find(nPort);
    // A port with no named base gets the base class's answer, so naming LPT1 leaves the lookup of
    // LPT2 as it was.
    if (it == m_lptBases.end())
        return Machine::LptDeviceBase(nPort, nBase);
    nBase = it->second;
    return true;
}

// The reference stays valid while other ports are added, since the map holds the adapter by
// pointer. Adding a port at the same base again destroys the earlier adapter and ends references
// to it, along with its register contents and attachment.
SimulatedPort& SimulatedMachine::AddPort(WORD nBase, SimulatedPortKind kind)
{
    std::lock_guard lock(m_mutex);
    auto& pPort = m_ports[nBase];
    pPort = std::make_unique<SimulatedPort>(kind);
    return *pPort;
}

SimulatedPort* SimulatedMachine::PortAt(WORD nBase)
{
    std::lock_guard lock(m_mutex);
    auto it = m_ports.find(nBase);
    return it == m_ports.end() ? nullptr : it->second.get();
}

void SimulatedMachine::UseRealClock()
{
    std::lock_guard lock(m_mutex);
    // No method switches back. Readings then count from the machine's construction, not from where
    // the virtual clock stood, so the switch belongs before anything has taken a time.
    m_bRealClock = true;
}

void SimulatedMachine::SetTickStep(DWORD dwMilliseconds)
{
    std::lock_guard lock(m_mutex);
    m_dwTickStep = dwMilliseconds;
}

DWORD SimulatedMachine::Now() const
{
    std::lock_guard lock(m_mutex);
    if (m_bRealClock) {
        const auto elapsed = std::chrono::steady_clock::now() - m_realStart;
        return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    // Division truncates: 1,999,999 virtual nanoseconds still read as 1 ms.
    return static_cast<DWORD>(m_nVirtualNanos / kNanosPerMilli);
}

std::vector<DWORD> SimulatedMachine::Sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

void SimulatedMachine::ClearSleeps()
{
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
}

void SimulatedMachine::StallEvery(std::uint64_t nAccesses, DWORD dwMilliseconds)
{
    std::lock_guard lock(m_mutex);
    m_nStallEvery = nAccesses;
    m_dwStallMs = dwMilliseconds;
    // Counting starts afresh for each port under the new setting, while the total that StallCount
    // reports carries on.
    m_accessCounts.clear();
}

std::uint64_t SimulatedMachine::StallCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nStalls;
}

// The caller must hold m_mutex. Accesses that no adapter decodes are not counted, and the test for
// 0 also keeps the modulo below from dividing by zero.
bool SimulatedMachine::CountAccess(const SimulatedPort* pPort)
{
    if (pPort == nullptr || m_nStallEvery == 0)
        return false;
    // The count goes up before the test: with m_nStallEvery at 3, a port stalls after its accesses
    // 3, 6 and 9, never on its first.
    return ++m_accessCounts[pPort] % m_nStallEvery == 0;
}

void SimulatedMachine::Stall()
{
    DWORD dwMilliseconds = 0;
    {
        std::lock_guard lock(m_mutex);
        ++m_nStalls;
        dwMilliseconds = m_dwStallMs;
        // On the virtual clock a stall is just a jump of the counter. It is not added to m_sleeps,
        // so a test that asserts the sleep schedule sees the same list with or without stalls.
        if (!m_bRealClock) {
            m_nVirtualNanos += std::uint64_t{dwMilliseconds} * kNanosPerMilli;
            return;
        }
    }
    // Outside the lock: the other ports' threads run on meanwhile.
    SleepPrecisely(dwMilliseconds);
}

std::vector<std::string> SimulatedMachine::TraceLines() const
{
    std::lock_guard lock(m_mutex);
    return m_traceLines;
}

void SimulatedMachine::ClearTrace()
{
    std::lock_guard lock(m_mutex);
    m_traceLines.clear();
}

void SimulatedMachine::RecordAccesses(bool bRecord)
{
    std::lock_guard lock(m_mutex);
    m_bRecordAccesses = bRecord;
}

std::vector<PortAccess> SimulatedMachine::Accesses() const
{
    std::lock_guard lock(m_mutex);
    return m_accesses;
}

void SimulatedMachine::ClearAccesses()
{
    std::lock_guard lock(m_mutex);
    m_accesses.clear();
}

int SimulatedMachine::OpenDeviceCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_openDevices.size());
}

int SimulatedMachine::LoadedLibraryCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_loadedLibraries.size());
}

bool SimulatedMachine::NeedsPortDriver()
{
    std::lock_guard lock(m_mutex);
    return m_bNeedsPortDriver;
}

LibraryHandle SimulatedMachine::LoadLibrary(const std::string& strFileName)
{
    std::lock_guard lock(m_mutex);
    if (m_strLibraryDirectory.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The file name is appended to the directory as given; the set remembers the handle so that
    // FreeLibrary and the destructor can release it.
    LibraryHandle hLibrary = LoadSharedLibrary(m_strLibraryDirectory + "/" + strFileName);
    if (hLibrary != nullptr)
        m_loadedLibraries.insert(hLibrary);
    return hLibrary;
}

void* SimulatedMachine::GetProcAddress(LibraryHandle hLibrary, const char* pszName)
{
    return FindSharedLibrarySymbol(hLibrary, pszName);
}

void SimulatedMachine::FreeLibrary(LibraryHandle hLibrary)
{
    std::lock_guard lock(m_mutex);
    // A handle that is not in the set, such as null or one already freed, is ignored.
    if (m_loadedLibraries.erase(hLibrary) != 0)
        UnloadSharedLibrary(hLibrary);
}

HANDLE SimulatedMachine::OpenLptDevice(int nPort)
{
    std::lock_guard lock(m_mutex);
    auto it = m_lptDevices.find(nPort);
    const LptDevice state = it == m_lptDevices.end() ? LptDevice::Absent : it->second;
    switch (state) {
    case LptDevice::Absent:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    case LptDevice::Busy:
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    case LptDevice::Denied:
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    case LptDevice::Available:
        break;
    }
    // An Available device can be held once at a time. A second open of the same LPT number fails
    // with the same error as a Busy one until CloseLptDevice erases the first handle.
    for (const auto& [hDevice, nOpenPort] : m_openDevices) {
        if (nOpenPort == nPort) {
            // Claimed exclusively by another holder.
            SetLastError(ERROR_GEN_FAILURE);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Handles count upwards and are not reused on closing, so a stale handle cannot close a device
    // opened later; it fails with EBADF.
    const HANDLE hDevice = m_hNextDevice++;
    m_openDevices[hDevice] = nPort;
    return hDevice;
}

bool SimulatedMachine::CloseLptDevice(HANDLE hDevice)
{
    std::lock_guard lock(m_mutex);
    if (m_openDevices.erase(hDevice) == 0) {
        SetLastError(EBADF);
        return false;
    }
    return true;
}

// The caller must hold m_mutex, and nOffset is written only on a match. If two adapters could
// claim an address, the one with the lower base wins, as the map is walked in ascending order.
SimulatedPort* SimulatedMachine::Decode(WORD nAddress, WORD& nOffset)
{
    for (auto& [nBase, pPort] : m_ports) {
        for (WORD nCandidate : kDecodedOffsets) {
            // The sum is cut back to a WORD, so it wraps like a 16-bit address. An adapter at
            // 0x378 is matched at 0x77A through the ECR offset: 0x378 + 0x402.
            if (static_cast<WORD>(nBase + nCandidate) == nAddress && pPort->Decodes(nCandidate)) {
                nOffset = nCandidate;
                return pPort.get();
            }
        }
    }
    return nullptr;
}

BYTE SimulatedMachine::PortIn(WORD nAddress)
{
    // What an address without an adapter reads as; such a read is still recorded.
    BYTE byValue = 0xFF;
    bool bStall = false;
    {
        std::lock_guard lock(m_mutex);
        WORD nOffset = 0;
        SimulatedPort* pPort = Decode(nAddress, nOffset);
        if (pPort != nullptr)
            byValue = pPort->In(nOffset);
        // Recorded after the read, because the entry holds the value that came back. PortOut knows
        // its value beforehand and records first.
        if (m_bRecordAccesses)
            m_accesses.push_back({false, nAddress, byValue});
        bStall = CountAccess(pPort);
    }
    // Stall takes the lock itself and may sleep, so it is called once the block above has let go
    // of the lock.
    if (bStall)
        Stall();
    return byValue;
}

void SimulatedMachine::PortOut(WORD nAddress, BYTE byValue)
{
    bool bStall = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_bRecordAccesses)
            m_accesses.push_back({true, nAddress, byValue});
        WORD nOffset = 0;
        SimulatedPort* pPort = Decode(nAddress, nOffset);
        if (pPort != nullptr)
            pPort->Out(nOffset, byValue);
        bStall = CountAccess(pPort);
    }
    if (bStall)
        Stall();
}

void SimulatedMachine::Sleep(DWORD dwMilliseconds)
{
    bool bReal = false;
    {
        std::lock_guard lock(m_mutex);
        // Recorded on either clock, as requested and not as measured.
        m_sleeps.push_back(dwMilliseconds);
        bReal = m_bRealClock;
        if (!bReal)
            m_nVirtualNanos += std::uint64_t{dwMilliseconds} * kNanosPerMilli;
    }
    if (bReal)
        SleepPrecisely(dwMilliseconds);
}

DWORD SimulatedMachine::GetTickCount()
{
    std::lock_guard lock(m_mutex);
    // Now locks m_mutex again on the same thread, which works because the mutex is recursive. The
    // step is added after the reading: with a step of 10 on a fresh machine, successive calls
    // return 0, 10, 20.
    const DWORD dwNow = Now();
    if (!m_bRealClock)
        m_nVirtualNanos += std::uint64_t{m_dwTickStep} * kNanosPerMilli;
    return dwNow;
}

std::uint64_t SimulatedMachine::Microseconds()
{
    std::lock_guard lock(m_mutex);
    if (m_bRealClock)
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_realStart)
                .count());
    return m_nVirtualNanos / kNanosecondsPerMicrosecond;
}

void SimulatedMachine::DelayMicroseconds(DWORD nMicroseconds)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_bRealClock) {
            m_nVirtualNanos += std::uint64_t{nMicroseconds} * kNanosecondsPerMicrosecond;
            return;
        }
    }
    DelayPrecisely(nMicroseconds);
}

std::uint64_t SimulatedMachine::Nanoseconds()
{
    // The real clock needs no lock: it is read around every SCK edge, and
    // the host's costs no more than the clock itself.
    if (m_bRealClock)
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_realStart)
                .count());
    std::lock_guard lock(m_mutex);
    return m_nVirtualNanos;
}

void SimulatedMachine::DelayUntilNanoseconds(std::uint64_t nDeadline)
{
    if (m_bRealClock) {
        // Deadlines share their origin with Nanoseconds, so a caller can add an interval to a
        // reading and pass the sum here.
        DelayUntilPrecisely(m_realStart + std::chrono::nanoseconds(nDeadline));
        return;
    }
    std::lock_guard lock(m_mutex);
    // A deadline already past leaves the clock alone: at 800 ns, a deadline of 500 keeps it at
    // 800. Without the maximum, virtual time would run backwards.
    m_nVirtualNanos = std::max(m_nVirtualNanos, nDeadline);
}

void SimulatedMachine::Trace(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    m_traceLines.emplace_back(line);
}

}  // namespace platform
