#include "SimulatedBench.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

std::string HomeDirectory()
{
    if (const char* pszHome = std::getenv("HOME"); pszHome != nullptr && *pszHome != '\0')
        return pszHome;
    if (const passwd* pEntry = ::getpwuid(::getuid()); pEntry != nullptr && pEntry->pw_dir != nullptr)
        return pEntry->pw_dir;
    return "/";
}

}  // namespace

SimulatedBench::SimulatedBench(std::string strStateFile, const PartInfo& part)
    : m_strStateFile(std::move(strStateFile)), m_device([this] { return m_machine.Microseconds(); }, part)
{
    m_machine.UseRealClock();
    m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    m_machine.SetLptDevice(2, platform::SimulatedMachine::LptDevice::Available);
    m_machine.AddPort(0x278, platform::SimulatedPortKind::Spp);
    LockChip();
    std::string strReason;
    const simulator::LoadResult result = m_device.LoadFile(m_strStateFile, strReason);
    UnlockChip();
    if (result == simulator::LoadResult::Damaged)
        throw std::runtime_error(m_strStateFile + ": " + strReason + "; it is left as it is");
    m_device.SetOnMemoryChanged([this] { OnMemoryChanged(); });
    m_device.SetOnProgrammingMode([this](bool bBegins) { OnProgrammingMode(bBegins); });
    m_writer = std::thread([this] { WriteLoop(); });
    m_machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&m_device);
}

SimulatedBench::~SimulatedBench()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
    m_writer.join();
    if (m_nDirectoryFd >= 0)
        ::close(m_nDirectoryFd);
}

void SimulatedBench::LockChip()
{
    // The lock is on the directory: the state file itself is replaced by a
    // rename at every save, so a lock on it would not outlive the save.
    const std::filesystem::path directory = std::filesystem::path(m_strStateFile).parent_path();
    if (m_nDirectoryFd < 0) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        m_nDirectoryFd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Without the directory there is nothing to share either: saving will
    // fail and say so.
    while (m_nDirectoryFd >= 0 && ::flock(m_nDirectoryFd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void SimulatedBench::UnlockChip()
{
    if (m_nDirectoryFd >= 0)
        ::flock(m_nDirectoryFd, LOCK_UN);
}

void SimulatedBench::OnProgrammingMode(bool bBegins)
{
    // Runs where the chip runs, inside a port access.
    if (!bBegins) {
        Flush();
        UnlockChip();
        return;
    }
    LockChip();
    std::string strReason;
    // A missing file keeps the chip as this program last saw it: whatever
    // removed the file, nothing wrote another chip there.
    if (m_device.LoadFile(m_strStateFile, strReason) == simulator::LoadResult::Damaged) {
        {
            std::lock_guard lock(m_mutex);
            m_bDamaged = true;
        }
        RecordError(strReason + "; the file is left as it is");
    }
}

void SimulatedBench::SetCable(const CableInfo& cable)
{
    m_pCable = std::make_unique<simulator::SimulatedCable>(cable, m_device);
    m_machine.PortAt(0x378)->Attach(m_pCable.get());
}

void SimulatedBench::OnMemoryChanged()
{
    // Runs where the chip runs, inside a port access: only a copy here.
    std::string strContents = m_device.StateFileContents();
    {
        std::lock_guard lock(m_mutex);
        if (m_bDamaged)
            return;
        m_pending = std::move(strContents);
    }
    m_changed.notify_all();
}

void SimulatedBench::Flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_bWriting; });
}

std::string SimulatedBench::TakeSaveError()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_bWriting; });
    return std::exchange(m_strSaveError, std::string());
}

void SimulatedBench::WriteLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending || m_bStopping; });
        if (!m_pending)
            return;
        const std::string strContents = std::move(*m_pending);
        m_pending.reset();
        m_bWriting = true;
        lock.unlock();
        Write(strContents);
        lock.lock();
        m_bWriting = false;
        m_changed.notify_all();
    }
}

void SimulatedBench::Write(const std::string& strContents)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_strStateFile).parent_path(), error);
    std::string strReason;
    if (!simulator::WriteStateFile(m_strStateFile, strContents, strReason))
        RecordError(strReason);
}

void SimulatedBench::SetOnSaveError(std::function<void()> onError)
{
    std::lock_guard lock(m_mutex);
    m_onSaveError = std::move(onError);
}

void SimulatedBench::RecordError(const std::string& strReason)
{
    std::function<void()> onError;
    {
        std::lock_guard lock(m_mutex);
        if (!m_strSaveError.empty())
            return;
        m_strSaveError = "could not save its state to " + m_strStateFile + ": " + strReason;
        onError = m_onSaveError;
    }
    if (onError)
        onError();
}

std::string SimulatedBench::DefaultStateFile(const PartInfo& part)
{
    std::filesystem::path directory;
    if (const char* pszDataHome = std::getenv("XDG_DATA_HOME"); pszDataHome != nullptr && pszDataHome[0] == '/')
        directory = pszDataHome;
    else
        directory = std::filesystem::path(HomeDirectory()) / ".local/share";
    const std::string strName =
        &part == &DesignPart() ? "simulated-device.bin" : "simulated-" + std::string(part.pszName) + ".bin";
    return (directory / "quorix" / strName).string();
}
