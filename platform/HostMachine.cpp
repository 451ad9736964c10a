/*
 * Drives the PC's parallel ports through the Linux ppdev interface while callers go on thinking in
 * register addresses. OpenLptDevice opens and claims a port and files its descriptor, base address
 * and direction bit in m_claimed; PortIn and PortOut look an address up there and turn it into the
 * matching ioctl, so a port has to be opened before its registers respond. Calls on the port
 * devices and their /proc entries pass through the HostSystem given to the constructor. Failures
 * to open or close a port leave a code, often with advice, in the thread's last error. Timing,
 * shared libraries and USB are handed to helper modules.
 */
#include "HostMachine.h"

#include "Errors.h"
#include "LibUsbBus.h"
#include "ParportAdvice.h"
#include "RealTime.h"
#include "SharedLibrary.h"

#include <linux/ppdev.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

// glibc declares the thread member of struct sigevent but not its name.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace platform {

namespace {

// Bit 5 of the control register turns the data lines round for input. ppdev sets the direction
// with PPDATADIR, so this bit is split off from control writes and merged back into control reads.
constexpr BYTE kDirectionBit = 0x20;
// The timer's signal only needs to end the blocked call; the handler has
// nothing to do.
constexpr int kInterruptSignal = SIGALRM;

// It must still be installed: by default SIGALRM ends the process, and an ignored signal would not
// interrupt the blocked call.
void OnInterrupt(int /*nSignal*/) {}

// The timer state is per thread, so several threads can each bound a call of their own. Within one
// thread ArmInterrupt and DisarmInterrupt must pair up without nesting, since a second arming
// would overwrite the timer and the saved mask.
class LinuxSystem : public HostSystem {
public:
    int Open(const char* pszPath, int nFlags) override { return ::open(pszPath, nFlags); }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long nRequest, void* pArgument) override { return ::ioctl(fd, nRequest, pArgument); }
    bool ReadTextFile(const std::string& strPath, std::string& strText) override
    {
        // A file that cannot be opened leaves strText as it was; an empty one succeeds with empty
        // text.
        std::ifstream file(strPath);
        if (!file)
            return false;
        std::ostringstream contents;
        contents << file.rdbuf();
        strText = contents.str();
        return true;
    }
    // F_OK asks only whether the path is there, so a device the user may not open still counts as
    // existing.
    bool Exists(const std::string& strPath) override { return ::access(strPath.c_str(), F_OK) == 0; }

    // The timer signals this very thread: a process-wide SIGALRM could land
    // on any of the GUI's threads and leave the claim blocked. The handler
    // goes in without SA_RESTART so that the interrupted call returns.
    void ArmInterrupt(DWORD dwMilliseconds) override
    {
        static std::once_flag s_handlerInstalled;
        // A signal's handler belongs to the whole process, so once is enough; the mask and the
        // timer below belong to the thread and are set on each call.
        std::call_once(s_handlerInstalled, [] {
            struct sigaction action {};
            action.sa_handler = OnInterrupt;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
            sigaction(kInterruptSignal, &action, nullptr);
        });
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, kInterruptSignal);
        // A thread may have inherited a mask that blocks SIGALRM, and then the timer could not end
        // its call. DisarmInterrupt puts the old mask back.
        pthread_sigmask(SIG_UNBLOCK, &signals, &t_savedMask);

        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kInterruptSignal;
        event.sigev_notify_thread_id = gettid();
        t_bArmed = timer_create(CLOCK_MONOTONIC, &event, &t_timer) == 0;
        // Without a timer the caller's claim goes ahead unbounded; DisarmInterrupt is still needed
        // for the mask.
        if (!t_bArmed)
            return;
        struct itimerspec period {};
        // Split because tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
        // Zero would leave the timer stopped.
        period.it_value.tv_sec = dwMilliseconds / 1000;
        period.it_value.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
        // The timer repeats because a first signal that arrives just before the blocking call is
        // entered would interrupt nothing; the next one then ends the call.
        period.it_interval = period.it_value;
        timer_settime(t_timer, 0, &period, nullptr);
    }

    void DisarmInterrupt() override
    {
        // The timer goes first, so that it sends no more signals once the old mask is back.
        if (t_bArmed)
            timer_delete(t_timer);
        t_bArmed = false;
        pthread_sigmask(SIG_SETMASK, &t_savedMask, nullptr);
    }

private:
    static thread_local timer_t t_timer;
    static thread_local bool t_bArmed;
    static thread_local sigset_t t_savedMask;
};

thread_local timer_t LinuxSystem::t_timer;
thread_local bool LinuxSystem::t_bArmed = false;
thread_local sigset_t LinuxSystem::t_savedMask;

// Ports count from 1 as LPT numbers do, the kernel's from 0: port 1 is /dev/parport0.
std::string DevicePath(int nPort) { return "/dev/parport" + std::to_string(nPort - 1); }

std::string ProcPath(int nPort) { return "/proc/sys/dev/parport/parport" + std::to_string(nPort - 1); }

// Keeps errno across the clean-up after a failed call.
class ErrnoKeeper {
public:
    // Create it straight after the failed call; the saved value returns to errno when the object
    // goes out of scope.
    ErrnoKeeper() : m_nErrno(errno) {}
    ~ErrnoKeeper() { errno = m_nErrno; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

private:
    int m_nErrno;
};

}  // namespace

std::unique_ptr<HostSystem> MakeLinuxSystem() { return std::make_unique<LinuxSystem>(); }

HostMachine::HostMachine(std::unique_ptr<HostSystem> pSystem) : m_pSystem(std::move(pSystem)) {}

bool HostMachine::NeedsPortDriver() { return false; }

bool HostMachine::HasParallelPort()
{
    // Either trace is enough: the kernel can know a port that has no device node to open.
    for (int nPort = 1; nPort <= 3; ++nPort) {
        if (m_pSystem->Exists(ProcPath(nPort)) || m_pSystem->Exists(DevicePath(nPort)))
            return true;
    }
    return false;
}

LibraryHandle HostMachine::LoadLibrary(const std::string& strFileName) { return LoadSharedLibrary(strFileName); }

void* HostMachine::GetProcAddress(LibraryHandle hLibrary, const char* pszName)
{
    return FindSharedLibrarySymbol(hLibrary, pszName);
}

void HostMachine::FreeLibrary(LibraryHandle hLibrary) { UnloadSharedLibrary(hLibrary); }

HANDLE HostMachine::OpenLptDevice(int nPort)
{
    const int fd = OpenAndClaim(nPort);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // A port whose base address is unknown stays claimed but unreachable.
    WORD nBase = 0;
    // The result is ignored on purpose: nBase is then 0, which FindPort skips. The last error may
    // be set although the open succeeded, so callers must judge by the handle.
    LptDeviceBase(nPort, nBase);
    const HANDLE hDevice = fd;
    m_claimed[hDevice] = ClaimedPort{fd, nBase, 0};
    return hDevice;
}

// Answers a claimed descriptor that the caller must close, or -1 with the last error set and
// nothing left open. The exclusive wish has to be made before the claim.
int HostMachine::OpenAndClaim(int nPort)
{
    const std::string strDevice = DevicePath(nPort);
    int fd = m_pSystem->Open(strDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        SetOpenError(nPort, errno);
        return -1;
    }
    // A claim would block for as long as the holder keeps the port.
    std::string strHolder;
    if (ActiveHolder(nPort, strHolder)) {
        m_pSystem->Close(fd);
        SetLastError(ERROR_GEN_FAILURE, BusyAdvice(strDevice, strHolder));
        return -1;
    }
    const bool bExclusive = m_pSystem->Ioctl(fd, PPEXCL, nullptr) == 0;
    // ENXIO here only means that exclusive use is not to be had, so an ordinary claim is tried;
    // another error gives up.
    if (!bExclusive && errno != ENXIO) {
        const ErrnoKeeper keeper;
        m_pSystem->Close(fd);
        SetOpenError(nPort, errno);
        return -1;
    }
    int nResult = BoundedClaim(fd);
    if (nResult < 0 && errno == ENXIO && bExclusive) {
        // The exclusive wish is registered with the claim, refused there,
        // and stays with the descriptor: an ordinary claim needs a new one.
        m_pSystem->Close(fd);
        fd = m_pSystem->Open(strDevice.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            SetOpenError(nPort, errno);
            return -1;
        }
        // No PPEXCL this time, so the port is shared with other drivers. This attempt gets the
        // full bound again, and a second ENXIO ends in the failure branch below.
        nResult = BoundedClaim(fd);
    }
    if (nResult < 0) {
        const ErrnoKeeper keeper;
        m_pSystem->Close(fd);
        // EINTR: the bound ran out while another driver held the port.
        // ENXIO: another program registered the port exclusively.
        if (errno == EINTR || errno == ENXIO)
            SetBusyError(nPort);
        else
            SetOpenError(nPort, errno);
        return -1;
    }
    return fd;
}

// PPCLAIM sleeps until the port is free; the timer's signal makes it fail with EINTR after about
// kClaimBound.
int HostMachine::BoundedClaim(int fd)
{
    m_pSystem->ArmInterrupt(kClaimBound);
    const int nResult = m_pSystem->Ioctl(fd, PPCLAIM, nullptr);
    // Saved before the disarming calls can change it, because OpenAndClaim tells EINTR and ENXIO
    // apart by errno after this returns.
    const ErrnoKeeper keeper;
    m_pSystem->DisarmInterrupt();
    return nResult;
}

// Takes the first word of the file, so "lp\n" gives "lp" and true. An unreadable or empty file and
// the word "none" all give false and an empty name.
bool HostMachine::ActiveHolder(int nPort, std::string& strHolder)
{
    std::string strText;
    strHolder.clear();
    if (!m_pSystem->ReadTextFile(ProcPath(nPort) + "/devices/active", strText))
        return false;
    std::istringstream words(strText);
    words >> strHolder;
    if (strHolder == "none")
        strHolder.clear();
    return !strHolder.empty();
}

// The code stays the plain errno; only the advice varies. For ENOENT it depends on whether the
// kernel knows the port although its device node is absent.
void HostMachine::SetOpenError(int nPort, int nErrno)
{
    const std::string strDevice = DevicePath(nPort);
    std::string strDetail;
    if (nErrno == ENOENT)
        strDetail = NotPresentAdvice(strDevice, m_pSystem->Exists(ProcPath(nPort)));
    else if (IsAccessDenied(static_cast<DWORD>(nErrno)))
        strDetail = PermissionAdvice(strDevice);
    else
        strDetail = FailureAdvice(strDevice, nErrno);
    SetLastError(static_cast<DWORD>(nErrno), strDetail);
}

void HostMachine::SetBusyError(int nPort)
{
    std::string strHolder;
    // The holder may have let go since the claim failed; the advice is then given an empty name.
    ActiveHolder(nPort, strHolder);
    SetLastError(ERROR_GEN_FAILURE, BusyAdvice(DevicePath(nPort), strHolder));
}

bool HostMachine::ReportsLptBases() { return true; }

// On failure nBase is 0 and the last error says whether the port is missing or merely has no known
// base.
bool HostMachine::LptDeviceBase(int nPort, WORD& nBase)
{
    nBase = 0;
    const std::string strBaseFile = ProcPath(nPort) + "/base-addr";
    std::string strText;
    if (m_pSystem->ReadTextFile(strBaseFile, strText)) {
        // "base<TAB>hi-base\n"; only the first concerns the three registers.
        char* pszEnd = nullptr;
        const unsigned long nValue = std::strtoul(strText.c_str(), &pszEnd, 10);
        // "888\t1912\n" stops at the tab and gives 888, which is 0x378. Text without a number, 0
        // and values too large for a WORD count as unknown.
        if (pszEnd != strText.c_str() && nValue != 0 && nValue <= 0xFFFF) {
            nBase = static_cast<WORD>(nValue);
            return true;
        }
    }
    const std::string strDevice = DevicePath(nPort);
    if (m_pSystem->Exists(ProcPath(nPort)) || m_pSystem->Exists(strDevice))
        SetLastError(ERROR_FILE_NOT_FOUND, UnknownBaseAdvice(strDevice, strBaseFile));
    else
        SetLastError(ERROR_FILE_NOT_FOUND, NoSuchPortText(strDevice));
    return false;
}

std::string HostMachine::LptDeviceName(int nPort) { return DevicePath(nPort); }

std::string HostMachine::LptInterrupt(int nPort)
{
    // The kernel writes -1 for a port it drives without an interrupt.
    std::string strText;
    if (!m_pSystem->ReadTextFile(ProcPath(nPort) + "/irq", strText))
        return {};
    const size_t nFirst = strText.find_first_not_of(" \t\n");
    const size_t nLast = strText.find_last_not_of(" \t\n");
    // Text of white space alone has no first character to find, and substr would throw on npos.
    strText = nFirst == std::string::npos ? std::string() : strText.substr(nFirst, nLast - nFirst + 1);
    // "7\n" answers "7", while "-1\n" fails on its minus sign and answers empty.
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return strText;
}

std::string HostMachine::LptModes(int nPort)
{
    std::string strText;
    if (!m_pSystem->ReadTextFile(ProcPath(nPort) + "/modes", strText))
        return {};
    // Only the end is trimmed, which drops the line feed; text of nothing but white space answers
    // empty.
    const size_t nLast = strText.find_last_not_of(" \t\n");
    return nLast == std::string::npos ? std::string() : strText.substr(0, nLast + 1);
}

bool HostMachine::CloseLptDevice(HANDLE hDevice)
{
    auto it = m_claimed.find(hDevice);
    if (it == m_claimed.end()) {
        SetLastError(EBADF);
        return false;
    }
    // Copied out first, because erasing the entry invalidates the iterator. The handle is gone
    // from here on, even when the close below fails.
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
        // A port owns three addresses: with base 0x378, 0x37A matches at offset 2 and 0x37B does
        // not. The test for 0 keeps a port of unknown base from answering at addresses 0 to 2.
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
    // Stays 0xFF when the ioctl fails, the same value an unclaimed address reads.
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
        // The direction comes from what PortOut last recorded: 0xCC read from a reversed port
        // answers 0xEC.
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
        // The status register is input only, so a write to it is dropped.
        break;
    default: {
        // Writing 0x2C to a forward port first reverses the data lines, then sends 0x0C as
        // control. PPDATADIR is issued only when the direction changes.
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

std::uint64_t HostMachine::Microseconds() { return MonotonicMicroseconds(); }

void HostMachine::DelayMicroseconds(DWORD nMicroseconds) { DelayPrecisely(nMicroseconds); }

std::uint64_t HostMachine::Nanoseconds() { return MonotonicNanoseconds(); }

void HostMachine::DelayUntilNanoseconds(std::uint64_t nDeadline)
{
    // nDeadline is a point on the steady clock, in nanoseconds since its epoch, not a length of
    // time.
    DelayUntilPrecisely(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nDeadline)));
}

void HostMachine::Trace(std::string_view line)
{
#ifndef NDEBUG
    // Written by length, since a string_view need not end in a NUL; no line feed is added.
    std::fwrite(line.data(), 1, line.size(), stderr);
#else
    (void)line;
#endif
}

UsbBus& HostMachine::Usb()
{
    // The bus is made on first request. Threads that ask at the same time wait for the one
    // construction, and if it throws, the next call tries again.
    std::call_once(m_usbStarted, [this] { m_pUsb = std::make_unique<LibUsbBus>(); });
    return *m_pUsb;
}

}  // namespace platform
