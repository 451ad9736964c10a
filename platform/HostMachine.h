// This Linux PC as the program's machine.
//
// LPTn is /dev/parport{n-1} through the kernel's ppdev interface, claimed
// exclusively while open (PPEXCL, then PPCLAIM; PPRELEASE and close on close).
// A port another program or driver holds makes the kernel refuse the claim
// with ENXIO, which is reported as busy (ERROR_GEN_FAILURE) so that the user
// reads the right reason.
//
// Register access by I/O address goes to the claimed device whose base
// address (the first number in /proc/sys/dev/parport/parportN/base-addr)
// it belongs to: base+0 data, base+1 status (writes ignored), base+2 control,
// whose data-direction bit 5 travels through PPDATADIR. ppdev does not reach
// the EPP address register or the ECR, and ports that are not claimed cannot
// be reached at all: those addresses read 0xFF and ignore writes, as an empty
// bus does. Ports therefore classify as standard or bidirectional here, and
// only while their device is open, which is when the port layer probes them.
//
// Port I/O never needs a driver library on Linux. Trace lines go to standard
// error in debug builds and nowhere in release builds.
#pragma once

#include "Machine.h"

#include <map>
#include <memory>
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
};

// The real kernel.
std::unique_ptr<HostSystem> MakeLinuxSystem();

class HostMachine : public Machine {
public:
    explicit HostMachine(std::unique_ptr<HostSystem> pSystem = MakeLinuxSystem());

    bool NeedsPortDriver() override;
    LibraryHandle LoadLibrary(const std::string& strFileName) override;
    void* GetProcAddress(LibraryHandle hLibrary, const char* pszName) override;
    void FreeLibrary(LibraryHandle hLibrary) override;
    HANDLE OpenLptDevice(int nPort) override;
    bool CloseLptDevice(HANDLE hDevice) override;
    BYTE PortIn(WORD nAddress) override;
    void PortOut(WORD nAddress, BYTE byValue) override;
    void Sleep(DWORD dwMilliseconds) override;
    DWORD GetTickCount() override;
    void Trace(std::string_view line) override;

private:
    struct ClaimedPort {
        int fd;
        WORD nBase;
        BYTE byDirection;  // control bit 5 as last written
    };

    ClaimedPort* FindPort(WORD nAddress, WORD& nOffset);

    std::unique_ptr<HostSystem> m_pSystem;
    std::map<HANDLE, ClaimedPort> m_claimed;
};

}  // namespace platform
