// A fake of the Linux kernel's parport and ppdev drivers at the system-call
// level, for tests of the host machine: /dev/parportN nodes and the errors
// of opening them, the procfs entries of each port (base-addr, devices/
// active), other drivers registered on a port (the printer driver lp, which
// registers on every port when loaded and holds one while printing), and a
// virtual clock that only a blocked claim advances.
//
// It answers as the kernel does, unfriendly answers included:
// - exclusive registration is refused with ENXIO whenever any other device
//   is registered on the port, holding it or not. Where that refusal comes
//   is a knob: at PPEXCL, or at the first PPCLAIM after PPEXCL (ppdev only
//   registers its device at the first claim, so the wish for exclusivity is
//   refused there, and it stays with the descriptor);
// - nothing more registers on a port registered exclusively (ENXIO);
// - PPCLAIM blocks while another device holds the port, until the holder
//   lets go or the calling thread's interrupt fires (EINTR);
// - register ioctls on an unclaimed descriptor fail with EINVAL.
#pragma once

#include "HostMachine.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FakeKernel : public platform::HostSystem {
public:
    enum class ExclusiveRefusal { AtExcl, AtFirstClaim };
    static constexpr DWORD kNever = std::numeric_limits<DWORD>::max();

    struct Parport {
        bool bNode = true;                       // /dev/parportN exists (ppdev loaded)
        int nOpenError = 0;                      // errno of open(), e.g. EACCES
        std::optional<std::string> strBaseAddr;  // base-addr contents; none: unreadable
        bool bBidirectional = true;
        std::optional<std::string> strModes;    // modes contents; none: unreadable
        std::vector<std::string> otherDrivers;  // registered besides ppdev
        std::string strHolder;                  // current holder; empty: none
        DWORD dwReleaseAt = kNever;             // when that holder lets go
        // The printer driver starts a job right after devices/active was
        // read, lasting this long: the race a look before claiming misses.
        std::optional<DWORD> printsAfterLook;
        bool bExclusivelyRegistered = false;
        int nRegistered = 0;  // ppdev devices registered
        unsigned char byData = 0, byStatus = 0x7F, byControl = 0x0C;
        int nDataWrites = 0;
        int nReverse = 0;
    };

    std::map<int, Parport> m_ports;  // by parport number
    ExclusiveRefusal m_refusal = ExclusiveRefusal::AtExcl;
    DWORD m_dwNow = 0;
    std::vector<unsigned long> m_requests;
    int m_nOpens = 0;

    // A port as parport_pc reports one: base and hi base, in decimal.
    Parport& AddPort(int nNumber, unsigned nBase)
    {
        Parport& port = m_ports[nNumber];
        port.strBaseAddr = std::to_string(nBase) + "\t" + std::to_string(nBase + 0x400) + "\n";
        return port;
    }

    void LoadPrinterDriver()
    {
        for (auto& [nNumber, port] : m_ports)
            port.otherDrivers.push_back("lp");
    }

    void Print(int nNumber, DWORD dwFor)
    {
        Parport& port = m_ports.at(nNumber);
        port.strHolder = "lp";
        port.dwReleaseAt = dwFor == kNever ? kNever : m_dwNow + dwFor;
    }

    int OpenDescriptors() const { return static_cast<int>(m_fds.size()); }

    int Open(const char* pszPath, int /*nFlags*/) override
    {
        const int nNumber = NumberIn(pszPath, "/dev/parport");
        auto it = m_ports.find(nNumber);
        if (it == m_ports.end() || !it->second.bNode)
            return Fail(ENOENT);
        if (it->second.nOpenError != 0)
            return Fail(it->second.nOpenError);
        ++m_nOpens;
        m_fds[m_nNextFd] = Descriptor{nNumber};
        return m_nNextFd++;
    }

    int Close(int fd) override
    {
        auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return Fail(EBADF);
        Descriptor& d = it->second;
        Parport& port = m_ports.at(d.nPort);
        if (d.bClaimed)
            port.strHolder.clear();
        if (d.bRegistered) {
            --port.nRegistered;
            if (d.bExclusive)
                port.bExclusivelyRegistered = false;
        }
        m_fds.erase(it);
        return 0;
    }

    int Ioctl(int fd, unsigned long nRequest, void* pArgument) override
    {
        m_requests.push_back(nRequest);
        auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return Fail(EBADF);
        Descriptor& d = it->second;
        Parport& port = m_ports.at(d.nPort);
        auto* pByte = static_cast<unsigned char*>(pArgument);
        switch (nRequest) {
        case PPEXCL:
            if (d.bRegistered)
                return d.bExclusive ? 0 : Fail(EINVAL);
            if (m_refusal == ExclusiveRefusal::AtExcl && RegisteredCount(port) > 0)
                return Fail(ENXIO);
            d.bExclusive = true;
            return 0;
        case PPCLAIM:
            return Claim(d, port);
        case PPRELEASE:
            if (!d.bClaimed)
                return Fail(EINVAL);
            d.bClaimed = false;
            port.strHolder.clear();
            return 0;
        case PPDATADIR:
            if (!d.bClaimed)
                return Fail(EINVAL);
            port.nReverse = *static_cast<int*>(pArgument);
            return 0;
        default:
            break;
        }
        if (!d.bClaimed)
            return Fail(EINVAL);
        switch (nRequest) {
        case PPRDATA:
            *pByte = port.nReverse != 0 && port.bBidirectional ? 0xFF : port.byData;
            return 0;
        case PPWDATA:
            port.byData = *pByte;
            ++port.nDataWrites;
            return 0;
        case PPRSTATUS:
            *pByte = port.byStatus;
            return 0;
        case PPRCONTROL:
            *pByte = port.byControl;
            return 0;
        case PPWCONTROL:
            port.byControl = *pByte;
            return 0;
        default:
            return Fail(ENOTTY);
        }
    }

    bool ReadTextFile(const std::string& strPath, std::string& strText) override
    {
        const int nNumber = NumberIn(strPath, kProc);
        auto it = m_ports.find(nNumber);
        if (it == m_ports.end())
            return false;
        Parport& port = it->second;
        const std::string strDir = kProc + std::to_string(nNumber);
        if (strPath == strDir + "/base-addr" && port.strBaseAddr) {
            strText = *port.strBaseAddr;
            return true;
        }
        if (strPath == strDir + "/modes" && port.strModes) {
            strText = *port.strModes;
            return true;
        }
        if (strPath == strDir + "/devices/active") {
            strText = (port.strHolder.empty() ? "none" : port.strHolder) + "\n";
            if (port.printsAfterLook) {
                Print(nNumber, *port.printsAfterLook);
                port.printsAfterLook.reset();
            }
            return true;
        }
        return false;
    }

    bool Exists(const std::string& strPath) override
    {
        return std::ranges::any_of(m_ports, [&strPath](const auto& entry) {
            const auto& [nNumber, port] = entry;
            return strPath == kProc + std::to_string(nNumber) ||
                   (port.bNode && strPath == "/dev/parport" + std::to_string(nNumber));
        });
    }

    void ArmInterrupt(DWORD dwMilliseconds) override { m_interruptAfter = dwMilliseconds; }
    void DisarmInterrupt() override { m_interruptAfter.reset(); }

private:
    struct Descriptor {
        int nPort;
        bool bExclusive = false;
        bool bRegistered = false;
        bool bClaimed = false;
    };

    static inline const std::string kProc = "/proc/sys/dev/parport/parport";

    static int Fail(int nErrno)
    {
        errno = nErrno;
        return -1;
    }

    static int NumberIn(const std::string& strPath, const std::string& strPrefix)
    {
        if (!strPath.starts_with(strPrefix) || strPath.size() == strPrefix.size())
            return -1;
        const char cDigit = strPath[strPrefix.size()];
        return cDigit >= '0' && cDigit <= '9' ? cDigit - '0' : -1;
    }

    static int RegisteredCount(const Parport& port)
    {
        return port.nRegistered + static_cast<int>(port.otherDrivers.size());
    }

    int Claim(Descriptor& d, Parport& port)
    {
        if (!d.bRegistered) {
            if (port.bExclusivelyRegistered || (d.bExclusive && RegisteredCount(port) > 0))
                return Fail(ENXIO);
            d.bRegistered = true;
            ++port.nRegistered;
            port.bExclusivelyRegistered = d.bExclusive;
        }
        if (!port.strHolder.empty()) {
            if (!m_interruptAfter && port.dwReleaseAt == kNever) {
                ADD_FAILURE() << "PPCLAIM blocks for good: no interrupt is armed";
                return Fail(EINTR);
            }
            const DWORD dwInterruptAt = m_interruptAfter ? m_dwNow + *m_interruptAfter : kNever;
            if (dwInterruptAt < port.dwReleaseAt) {
                m_dwNow = dwInterruptAt;
                return Fail(EINTR);
            }
            m_dwNow = port.dwReleaseAt;
        }
        port.strHolder = "ppdev" + std::to_string(d.nPort);
        port.dwReleaseAt = kNever;
        d.bClaimed = true;
        return 0;
    }

    std::map<int, Descriptor> m_fds;
    int m_nNextFd = 10;
    std::optional<DWORD> m_interruptAfter;
};
