// The machine the program runs on: every system service that the port layer
// and the rest of Quorix need, behind one interface.
//
// Two implementations exist. HostMachine is this Linux PC: LPT devices are the
// kernel's ppdev nodes and register access goes through the claimed device.
// SimulatedMachine is a virtual PC with virtual parallel ports, a virtual
// clock and whatever hangs on their cables; tests and the demo use it.
// Exactly one machine is installed at a time; nothing outside this folder
// knows which.
#pragma once

#include "SerialPort.h"
#include "Types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using LibraryHandle = void*;
class UsbBus;

class Machine {
public:
    virtual ~Machine() = default;

    // True when port I/O must go through the run-time port driver library
    // rather than through direct register access.
    virtual bool NeedsPortDriver() = 0;

    // Run-time library loading. Failures return null and set the last error.
    virtual LibraryHandle LoadLibrary(const std::string& strFileName) = 0;
    virtual void* GetProcAddress(LibraryHandle hLibrary, const char* pszName) = 0;
    virtual void FreeLibrary(LibraryHandle hLibrary) = 0;

    // Opens LPTn (1-based) and claims it exclusively. Returns
    // INVALID_HANDLE_VALUE and sets the last error when it cannot.
    virtual HANDLE OpenLptDevice(int nPort) = 0;
    // Releases the claim. False (with the last error set) when that failed.
    virtual bool CloseLptDevice(HANDLE hDevice) = 0;

    // Whether each LPT device names the port it drives. The Linux host does:
    // the kernel reports the base address of every /dev/parportN, which may
    // lie anywhere (PCIe cards sit at 0xd010 and the like). A machine that
    // does not (the original PC the simulated machine models) has its ports
    // found by probing the legacy base addresses.
    virtual bool ReportsLptBases() { return false; }
    // The base address of LPTn's port. False, with the last error and its
    // detail set, when the machine has no such device or cannot say where it
    // lies.
    virtual bool LptDeviceBase(int nPort, WORD& nBase);
    // The name a user knows LPTn's device by ("/dev/parport0"); empty on a
    // machine whose devices have none.
    virtual std::string LptDeviceName(int nPort);
    // The interrupt line LPTn's port raises ("7"); empty when it has none
    // or the machine cannot say.
    virtual std::string LptInterrupt(int nPort);
    // The modes the kernel found LPTn's port capable of, as it lists them
    // ("PCSPP,TRISTATE,EPP,ECP"); empty when the machine cannot say. The
    // port's kind is then known without writing test patterns to pins a
    // cable may be listening on.
    virtual std::string LptModes(int nPort);

    // Whether the machine has a parallel port at all, whether or not it can
    // be opened now: the kernel knows one, or its device node is there.
    virtual bool HasParallelPort() = 0;

    // The serial ports; this PC's own unless the machine has others.
    virtual SerialPorts& Serial() { return HostSerialPorts(); }

    // One byte in or out at an I/O address.
    virtual BYTE PortIn(WORD nAddress) = 0;
    virtual void PortOut(WORD nAddress, BYTE byValue) = 0;

    // Suspends the calling thread.
    virtual void Sleep(DWORD dwMilliseconds) = 0;
    // Milliseconds since some fixed moment; wraps around at 2^32.
    virtual DWORD GetTickCount() = 0;
    // Microseconds of the same clock, for what a millisecond is too coarse
    // for: pacing the serial clock and timing a chip that is busy.
    virtual std::uint64_t Microseconds() = 0;
    // Waits at least nMicroseconds without giving up the processor: a
    // sleep would overshoot a delay this short many times over.
    virtual void DelayMicroseconds(DWORD nMicroseconds) = 0;
    // The same clock in nanoseconds, for serial clock phases shorter than
    // a microsecond (a chip at 8 MHz takes 0.25 us), and a wait as short.
    // The wait is given by its end on that clock, so it does not grow by
    // the time taken to ask for it.
    virtual std::uint64_t Nanoseconds() = 0;
    virtual void DelayUntilNanoseconds(std::uint64_t nDeadline) = 0;
    static constexpr std::uint64_t kNanosecondsPerMicrosecond = 1000;

    // One diagnostic line (ending in "\n"); never shown to the user.
    virtual void Trace(std::string_view line) = 0;

    // The USB devices plugged in; none on a machine without a bus.
    virtual UsbBus& Usb();
};

// Waits nMicroseconds on the installed machine: the whole milliseconds
// asleep, the rest awake.
void WaitMicroseconds(std::uint64_t nMicroseconds);

// The installed machine. Installing replaces the previous one; the caller
// keeps ownership and must keep it alive while it is installed.
Machine& CurrentMachine();
void InstallMachine(Machine* pMachine);

// printf-style trace through the installed machine.
void Trace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
