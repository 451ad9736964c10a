// This Linux PC as the program's machine.
//
// LPTn is /dev/parport{n-1} through the kernel's ppdev interface, and its
// registers lie at the base address the kernel reports for that device (the
// first of the two numbers in /proc/sys/dev/parport/parport{n-1}/base-addr),
// wherever that is: 0x378 on a motherboard, 0xd010 or the like on a PCIe
// card.
//
// Opening claims the device and holds the claim until it is closed. The
// claim asks for exclusive registration first; the kernel refuses that
// whenever any other driver is registered on the port, and the printer
// driver lp registers on every port as soon as it is loaded, so a refused
// exclusive registration is followed by an ordinary one. A port another
// driver holds (lp while printing) would make the claim block: the holder
// named in procfs (devices/active) is reported as busy (ERROR_GEN_FAILURE)
// at once, and the claim itself is bounded by an interrupting timer for the
// moment between that look and the claim. Every failure carries words for
// the user: which device, what went wrong and what to do about it.
//
// Register access by I/O address goes to the claimed device whose base
// address it belongs to: base+0 data, base+1 status (writes ignored), base+2
// control, whose data-direction bit 5 travels through PPDATADIR. ppdev does
// not reach the EPP address register or the ECR, and ports that are not
// claimed cannot be reached at all: those addresses read 0xFF and ignore
// writes, as an empty bus does. Ports therefore classify as standard or
// bidirectional here, and only while their device is open, which is when the
// port layer probes them.
//
// Port I/O never needs a driver library on Linux. USB is libusb-1.0's, started
// the first time it is asked for. Trace lines go to standard error in debug
// builds and nowhere in release builds.
#pragma once

#include "Machine.h"
#include "UsbBus.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// The system calls HostMachine makes, so tests can stand a fake kernel in.
class HostSystem {
public:
    virtual ~HostSystem() = default;
    // Each returns -1 and sets errno on failure, like the system call.
    virtual int Open(const char* pszPath, int nFlags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long nRequest, void* pArgument) = 0;
    // Whole contents of a small text file; false when it cannot be read.
    virtual bool ReadTextFile(const std::string& strPath, std::string& strText) = 0;
    // Whether a file or directory exists.
    virtual bool Exists(const std::string& strPath) = 0;
    // Interrupts a system call the calling thread blocks in (it returns
    // EINTR) after dwMilliseconds, and again every dwMilliseconds until
    // disarmed, so that an interrupt landing just before the call begins
    // does not leave it blocking for good.
    virtual void ArmInterrupt(DWORD dwMilliseconds) = 0;
    virtual void DisarmInterrupt() = 0;
};

// The real kernel.
std::unique_ptr<HostSystem> MakeLinuxSystem();

class HostMachine : public Machine {
public:
    // How long a claim may block on a port another driver has just taken.
    static constexpr DWORD kClaimBound = 1000;

    explicit HostMachine(std::unique_ptr<HostSystem> pSystem = MakeLinuxSystem());

    bool NeedsPortDriver() override;
    LibraryHandle LoadLibrary(const std::string& strFileName) override;
    void* GetProcAddress(LibraryHandle hLibrary, const char* pszName) override;
    void FreeLibrary(LibraryHandle hLibrary) override;
    HANDLE OpenLptDevice(int nPort) override;
    bool CloseLptDevice(HANDLE hDevice) override;
    bool ReportsLptBases() override;
    bool LptDeviceBase(int nPort, WORD& nBase) override;
    std::string LptDeviceName(int nPort) override;
    std::string LptInterrupt(int nPort) override;
    std::string LptModes(int nPort) override;
    bool HasParallelPort() override;
    BYTE PortIn(WORD nAddress) override;
    void PortOut(WORD nAddress, BYTE byValue) override;
    void Sleep(DWORD dwMilliseconds) override;
    DWORD GetTickCount() override;
    std::uint64_t Microseconds() override;
    void DelayMicroseconds(DWORD nMicroseconds) override;
    std::uint64_t Nanoseconds() override;
    void DelayUntilNanoseconds(std::uint64_t nDeadline) override;
    void Trace(std::string_view line) override;
    UsbBus& Usb() override;

private:
    struct ClaimedPort {
        int fd;
        WORD nBase;
        BYTE byDirection;  // control bit 5 as last written
    };

    ClaimedPort* FindPort(WORD nAddress, WORD& nOffset);
    // Opens the device and claims it; -1 with the last error set otherwise.
    int OpenAndClaim(int nPort);
    // PPCLAIM, bounded by kClaimBound.
    int BoundedClaim(int fd);
    // The driver holding the port according to procfs; false when none does
    // or procfs does not say.
    bool ActiveHolder(int nPort, std::string& strHolder);
    void SetOpenError(int nPort, int nErrno);
    void SetBusyError(int nPort);

    std::unique_ptr<HostSystem> m_pSystem;
    std::map<HANDLE, ClaimedPort> m_claimed;
    std::once_flag m_usbStarted;
    std::unique_ptr<UsbBus> m_pUsb;
};

}  // namespace platform
