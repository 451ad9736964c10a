// A virtual PC for tests and for the demo.
//
// Whoever creates it decides what the machine has: which LPT devices exist,
// are busy or are refused; whether port I/O needs the driver library and
// where that library lies; which parallel port adapters answer at which base
// addresses (SimulatedPort) and what hangs on their cables (CableDevice).
//
// Time is virtual by default: Sleep and the delays advance the clock
// at once and GetTickCount and Microseconds read it, so multi-second operations run in microseconds and
// tests can assert the exact schedule of sleeps. A tick step makes every
// GetTickCount query advance the clock too, so busy waits on the tick count
// end. UseRealClock switches to the wall clock and real sleeps, for the demo
// and for tests that run two ends of a cable on two threads.
//
// A stall models the scheduler preempting whoever drives a port (a compile
// running beside the program is enough): at every nth access of each port
// the accessing thread stops for a while after the access, and the clock
// has moved on by as much when it goes on. The bench that `--simulate`
// runs on sets it from the environment (see SimulatedBench.h).
//
// Its USB bus (SimulatedUsbBus) is empty until devices are plugged in.
//
// Every trace line is recorded, and so, when asked for, is every register
// access. All members may be called from several threads.
#pragma once

#include "Machine.h"
#include "SimulatedPort.h"
#include "SimulatedSerialPorts.h"
#include "SimulatedUsbBus.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct PortAccess {
    bool bWrite;
    WORD nAddress;
    BYTE byValue;
    bool operator==(const PortAccess&) const = default;
};

class SimulatedMachine : public Machine {
public:
    enum class LptDevice { Absent, Available, Busy, Denied };

    SimulatedMachine();
    ~SimulatedMachine() override;

    // --- what the machine has
    void SetNeedsPortDriver(bool bNeeds);
    // Directory in which LoadLibrary finds libraries; empty: none anywhere.
    void SetLibraryDirectory(const std::string& strDirectory);
    void SetLptDevice(int nPort, LptDevice state);
    // Names the base of LPTn's port, as a kernel does; once any is named,
    // the ports are found where they are named instead of by probing the
    // legacy bases.
    void SetLptBase(int nPort, WORD nBase);
    SimulatedPort& AddPort(WORD nBase, SimulatedPortKind kind);
    SimulatedPort* PortAt(WORD nBase);
    // Where simulated USB devices are plugged in.
    SimulatedUsbBus& UsbPorts() { return m_usb; }
    // Its serial ports: none until added.
    SimulatedSerialPorts& SerialBus() { return m_serial; }

    // --- time
    void UseRealClock();
    void SetTickStep(DWORD dwMilliseconds);
    // The clock as GetTickCount reads it, without advancing it.
    DWORD Now() const;
    std::vector<DWORD> Sleeps() const;
    void ClearSleeps();
    // Stalls the thread that makes a port's nth access, and its every nth
    // after that (counted per port), for dwMilliseconds once the access is
    // done: the virtual clock jumps that far, or the thread sleeps on the
    // real one. nAccesses 0: never. A stall is no sleep of the program's.
    void StallEvery(std::uint64_t nAccesses, DWORD dwMilliseconds);
    std::uint64_t StallCount() const;

    // --- records
    std::vector<std::string> TraceLines() const;
    void ClearTrace();
    void RecordAccesses(bool bRecord);
    std::vector<PortAccess> Accesses() const;
    void ClearAccesses();
    int OpenDeviceCount() const;
    int LoadedLibraryCount() const;

    // --- Machine
    bool NeedsPortDriver() override;
    bool ReportsLptBases() override;
    bool LptDeviceBase(int nPort, WORD& nBase) override;
    // A port whose base is named lists its modes as the kernel's driver
    // would for its kind of adapter.
    std::string LptModes(int nPort) override;
    // Any LPT device that is not absent, or any port on the bus.
    bool HasParallelPort() override;
    LibraryHandle LoadLibrary(const std::string& strFileName) override;
    void* GetProcAddress(LibraryHandle hLibrary, const char* pszName) override;
    void FreeLibrary(LibraryHandle hLibrary) override;
    HANDLE OpenLptDevice(int nPort) override;
    bool CloseLptDevice(HANDLE hDevice) override;
    BYTE PortIn(WORD nAddress) override;
    void PortOut(WORD nAddress, BYTE byValue) override;
    SerialPorts& Serial() override { return m_serial; }
    void Sleep(DWORD dwMilliseconds) override;
    DWORD GetTickCount() override;
    std::uint64_t Microseconds() override;
    void DelayMicroseconds(DWORD nMicroseconds) override;
    std::uint64_t Nanoseconds() override;
    void DelayUntilNanoseconds(std::uint64_t nDeadline) override;
    void Trace(std::string_view line) override;
    UsbBus& Usb() override { return m_usb; }

private:
    // The adapter decoding nAddress and the offset within it, or null.
    SimulatedPort* Decode(WORD nAddress, WORD& nOffset);
    // Counts an access of pPort; whether a stall is due after it.
    bool CountAccess(const SimulatedPort* pPort);
    void Stall();

    mutable std::recursive_mutex m_mutex;
    bool m_bNeedsPortDriver = false;
    std::string m_strLibraryDirectory;
    std::map<int, LptDevice> m_lptDevices;
    std::map<int, WORD> m_lptBases;
    std::map<HANDLE, int> m_openDevices;
    HANDLE m_hNextDevice = 100;
    std::map<WORD, std::unique_ptr<SimulatedPort>> m_ports;
    std::set<LibraryHandle> m_loadedLibraries;

    // Atomic, so that the real clock is read without the lock.
    std::atomic<bool> m_bRealClock = false;
    const std::chrono::steady_clock::time_point m_realStart;
    // The virtual clock counts nanoseconds; Microseconds and GetTickCount
    // show it coarser.
    static constexpr std::uint64_t kNanosPerMilli = 1000000;
    std::uint64_t m_nVirtualNanos = 0;
    DWORD m_dwTickStep = 0;
    std::vector<DWORD> m_sleeps;
    std::uint64_t m_nStallEvery = 0;
    DWORD m_dwStallMs = 0;
    std::uint64_t m_nStalls = 0;
    std::map<const SimulatedPort*, std::uint64_t> m_accessCounts;

    std::vector<std::string> m_traceLines;
    bool m_bRecordAccesses = false;
    std::vector<PortAccess> m_accesses;
    SimulatedUsbBus m_usb{*this};
    SimulatedSerialPorts m_serial;
};

}  // namespace platform
