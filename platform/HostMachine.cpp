#include "HostMachine.h"

#include "Errors.h"
#include "RealTime.h"
#include "SharedLibrary.h"

#include <linux/ppdev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr BYTE kDirectionBit = 0x20;

class LinuxSystem : public HostSystem {
public:
    int Open(const char* pszPath, int nFlags) override { return ::open(pszPath, nFlags); }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long nRequest, void* pArgument) override { return ::ioctl(fd, nRequest, pArgument); }
    bool ReadTextFile(const std::string& strPath, std::string& strText) override
    {
        std::ifstream file(strPath);
        if (!file)
            return false;
        std::ostringstream contents;
        contents << file.rdbuf();
        strText = contents.str();
        return true;
    }
};

DWORD ClaimError(int nErrno)
{
    // ppdev refuses an exclusive claim on a port someone else holds with ENXIO.
    return nErrno == ENXIO ? ERROR_GEN_FAILURE : static_cast<DWORD>(nErrno);
}

}  // namespace

std::unique_ptr<HostSystem> MakeLinuxSystem() { return std::make_unique<LinuxSystem>(); }

HostMachine::HostMachine(std::unique_ptr<HostSystem> pSystem) : m_pSystem(std::move(pSystem)) {}

bool HostMachine::NeedsPortDriver() { return false; }

LibraryHandle HostMachine::LoadLibrary(const std::string& strFileName) { return LoadSharedLibrary(strFileName); }

void* HostMachine::GetProcAddress(LibraryHandle hLibrary, const char* pszName)
{
    return FindSharedLibrarySymbol(hLibrary, pszName);
}

void HostMachine::FreeLibrary(LibraryHandle hLibrary) { UnloadSharedLibrary(hLibrary); }

HANDLE HostMachine::OpenLptDevice(int nPort)
{
    const std::string strDevice = "/dev/parport" + std::to_string(nPort - 1);
    const int fd = m_pSystem->Open(strDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (m_pSystem->Ioctl(fd, PPEXCL, nullptr) < 0 || m_pSystem->Ioctl(fd, PPCLAIM, nullptr) < 0) {
        const DWORD dwError = ClaimError(errno);
        m_pSystem->Close(fd);
        SetLastError(dwError);
        return INVALID_HANDLE_VALUE;
    }
    // A port whose base address cannot be read stays claimed but unreachable.
    WORD nBase = 0;
    std::string strBase;
    if (m_pSystem->ReadTextFile("/proc/sys/dev/parport/parport" + std::to_string(nPort - 1) + "/base-addr", strBase))
        nBase = static_cast<WORD>(std::strtoul(strBase.c_str(), nullptr, 10));
    const HANDLE hDevice = fd;
    m_claimed[hDevice] = ClaimedPort{fd, nBase, 0};
    return hDevice;
}

bool HostMachine::CloseLptDevice(HANDLE hDevice)
{
    auto it = m_claimed.find(hDevice);
    if (it == m_claimed.end()) {
        SetLastError(EBADF);
        return false;
    }
    const int fd = it->second.fd;
    m_claimed.erase(it);
    m_pSystem->Ioctl(fd, PPRELEASE, nullptr);
    if (m_pSystem->Close(fd) < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    return true;
}

HostMachine::ClaimedPort* HostMachine::FindPort(WORD nAddress, WORD& nOffset)
{
    for (auto& [hDevice, port] : m_claimed) {
        if (port.nBase != 0 && nAddress >= port.nBase && nAddress <= port.nBase + 2) {
            nOffset = static_cast<WORD>(nAddress - port.nBase);
            return &port;
        }
    }
    return nullptr;
}

BYTE HostMachine::PortIn(WORD nAddress)
{
    WORD nOffset = 0;
    ClaimedPort* pPort = FindPort(nAddress, nOffset);
    if (pPort == nullptr)
        return 0xFF;
    unsigned char byValue = 0xFF;
    switch (nOffset) {
    case 0:
        m_pSystem->Ioctl(pPort->fd, PPRDATA, &byValue);
        break;
    case 1:
        m_pSystem->Ioctl(pPort->fd, PPRSTATUS, &byValue);
        break;
    default:
        m_pSystem->Ioctl(pPort->fd, PPRCONTROL, &byValue);
        byValue = static_cast<unsigned char>((byValue & ~kDirectionBit) | pPort->byDirection);
        break;
    }
    return byValue;
}

void HostMachine::PortOut(WORD nAddress, BYTE byValue)
{
    WORD nOffset = 0;
    ClaimedPort* pPort = FindPort(nAddress, nOffset);
    if (pPort == nullptr)
        return;
    unsigned char byArgument = byValue;
    switch (nOffset) {
    case 0:
        m_pSystem->Ioctl(pPort->fd, PPWDATA, &byArgument);
        break;
    case 1:
        break;
    default: {
        const BYTE byDirection = byValue & kDirectionBit;
        if (byDirection != pPort->byDirection) {
            int nReverse = byDirection != 0 ? 1 : 0;
            m_pSystem->Ioctl(pPort->fd, PPDATADIR, &nReverse);
            pPort->byDirection = byDirection;
        }
        byArgument = static_cast<unsigned char>(byValue & ~kDirectionBit);
        m_pSystem->Ioctl(pPort->fd, PPWCONTROL, &byArgument);
        break;
    }
    }
}

void HostMachine::Sleep(DWORD dwMilliseconds) { SleepPrecisely(dwMilliseconds); }

DWORD HostMachine::GetTickCount() { return MonotonicMilliseconds(); }

void HostMachine::Trace(std::string_view line)
{
#ifndef NDEBUG
    std::fwrite(line.data(), 1, line.size(), stderr);
#else
    (void)line;
#endif
}

}  // namespace platform
