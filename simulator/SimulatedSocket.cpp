/*
 * Keeps a simulated chip and its state file in step across threads and programs. The constructor
 * loads the file and then hooks two chip callbacks: entering programming mode takes the directory
 * lock and reloads, leaving it flushes and unlocks. In between, a memory change leaves a copy in
 * m_pending, which WriteLoop takes and saves on its own thread. m_mutex guards that hand-over and
 * the error text, and m_changed signals both new work and finished work.
 */
#include "SimulatedSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

SimulatedSocket::SimulatedSocket(platform::SimulatedMachine& machine, WORD nBase, std::string strStateFile,
                                 const simulator::ChipFacts& chip)
    : m_machine(machine),
      m_nBase(nBase),
      m_strStateFile(std::move(strStateFile)),
      m_device([this] { return m_machine.Microseconds(); }, chip)
{
    LockChip();
    std::string strReason;
    const simulator::LoadResult result = m_device.LoadFile(m_strStateFile, strReason);
    m_bFromFile = result == simulator::LoadResult::Loaded;
    UnlockChip();
    // Thrown before m_writer starts: unwinding past a thread that is still joinable would end the
    // program.
    if (result == simulator::LoadResult::Damaged)
        throw std::runtime_error(m_strStateFile + ": " + strReason + "; it is left as it is");
    m_device.SetOnMemoryChanged([this] { OnMemoryChanged(); });
    m_device.SetOnProgrammingMode([this](bool bBegins) { OnProgrammingMode(bBegins); });
    m_writer = std::thread([this] { WriteLoop(); });
    // Attached last, so the first port access already finds the callbacks and the writer in place.
    if (m_nBase != kNoPort)
        m_machine.PortAt(m_nBase)->Attach(&m_device);
}

SimulatedSocket::~SimulatedSocket()
{
    // Detached first, so port accesses stop reaching the chip before the writer is told to finish.
    if (m_nBase != kNoPort)
        m_machine.PortAt(m_nBase)->Attach(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
    m_writer.join();
    if (m_nDirectoryFd >= 0)
        ::close(m_nDirectoryFd);
}

void SimulatedSocket::LockChip()
{
    // The lock is on the directory: the state file itself is replaced by a
    // rename at every save, so a lock on it would not outlive the save.
    const std::filesystem::path directory = std::filesystem::path(m_strStateFile).parent_path();
    if (m_nDirectoryFd < 0) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        // A bare file name such as chip.bin has an empty parent path, hence ".". The descriptor
        // stays open for later locks, and O_CLOEXEC keeps a program started with exec from
        // inheriting it and holding the lock on.
        m_nDirectoryFd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Without the directory there is nothing to share either: saving will
    // fail and say so.
    while (m_nDirectoryFd >= 0 && ::flock(m_nDirectoryFd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void SimulatedSocket::UnlockChip()
{
    if (m_nDirectoryFd >= 0)
        ::flock(m_nDirectoryFd, LOCK_UN);
}

void SimulatedSocket::OnProgrammingMode(bool bBegins)
{
    // Runs where the chip runs, inside a port access.
    if (!bBegins) {
        // The order matters: unlocking before the flush would let another program load a file that
        // lacks the last changes.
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

void SimulatedSocket::SetCable(const CableInfo& cable)
{
    m_pCable = std::make_unique<simulator::SimulatedCable>(cable, m_device);
    m_machine.PortAt(m_nBase)->Attach(m_pCable.get());
}

void SimulatedSocket::OnMemoryChanged()
{
    // Runs where the chip runs, inside a port access: only a copy here.
    std::string strContents = m_device.StateFileContents();
    {
        std::lock_guard lock(m_mutex);
        if (m_bDamaged)
            return;
        // Replaces a copy the writer has not taken yet. While a write is running, the new copy
        // waits here for the next round.
        m_pending = std::move(strContents);
    }
    m_changed.notify_all();
}

void SimulatedSocket::Flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_bWriting; });
}

std::string SimulatedSocket::TakeSaveError()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_bWriting; });
    // Emptying the text also lets RecordError store and announce the next failure.
    return std::exchange(m_strSaveError, std::string());
}

void SimulatedSocket::WriteLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending || m_bStopping; });
        // Awake with nothing pending means stopping. Testing m_pending rather than m_bStopping
        // gets the last copy written before the thread ends.
        if (!m_pending)
            return;
        const std::string strContents = std::move(*m_pending);
        // Moving the string out leaves the optional engaged, so without the reset the wait would
        // return at once again.
        m_pending.reset();
        // Set before the mutex is released: otherwise Flush could see nothing pending and return
        // while the file is still being written.
        m_bWriting = true;
        lock.unlock();
        Write(strContents);
        lock.lock();
        m_bWriting = false;
        m_changed.notify_all();
    }
}

void SimulatedSocket::Write(const std::string& strContents)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_strStateFile).parent_path(), error);
    std::string strReason;
    if (!simulator::WriteStateFile(m_strStateFile, strContents, strReason))
        RecordError(strReason);
}

void SimulatedSocket::SetOnSaveError(std::function<void()> onError)
{
    std::lock_guard lock(m_mutex);
    m_onSaveError = std::move(onError);
}

void SimulatedSocket::RecordError(const std::string& strReason)
{
    std::function<void()> onError;
    {
        std::lock_guard lock(m_mutex);
        // The first error is kept until it is taken; later ones are dropped without a call.
        if (!m_strSaveError.empty())
            return;
        m_strSaveError = "could not save its state to " + m_strStateFile + ": " + strReason;
        onError = m_onSaveError;
    }
    // Called with the mutex released, because a handler that calls SetOnSaveError would otherwise
    // block on it.
    if (onError)
        onError();
}
