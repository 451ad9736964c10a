#include "SimulatedBench.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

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

SimulatedBench::SimulatedBench(std::string strStateFile)
    : m_strStateFile(std::move(strStateFile)), m_device([this] { return m_machine.Now(); })
{
    m_machine.UseRealClock();
    m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    m_machine.SetLptDevice(2, platform::SimulatedMachine::LptDevice::Available);
    m_machine.AddPort(0x278, platform::SimulatedPortKind::Spp);
    m_device.Load(m_strStateFile);
    m_device.SetOnMemoryChanged([this] { OnMemoryChanged(); });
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
}

void SimulatedBench::SetCable(const CableInfo& cable)
{
    m_pCable = std::make_unique<simulator::SimulatedCable>(cable, m_devicePins);
    m_machine.PortAt(0x378)->Attach(m_pCable.get());
}

void SimulatedBench::OnMemoryChanged()
{
    // Runs where the device runs, inside a port access: only a copy here.
    std::string strContents = m_device.StateFileContents();
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(strContents);
    }
    m_changed.notify_all();
}

void SimulatedBench::Flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending && !m_bWriting; });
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
    // A state file that cannot be written costs the demo its memory across
    // runs, nothing more; the device goes on working.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_strStateFile).parent_path(), error);
    simulator::TargetDevice::WriteStateFile(m_strStateFile, strContents);
}

std::string SimulatedBench::DefaultStateFile()
{
    std::filesystem::path directory;
    if (const char* pszDataHome = std::getenv("XDG_DATA_HOME"); pszDataHome != nullptr && pszDataHome[0] == '/')
        directory = pszDataHome;
    else
        directory = std::filesystem::path(HomeDirectory()) / ".local/share";
    return (directory / "quorix" / "simulated-device.bin").string();
}
