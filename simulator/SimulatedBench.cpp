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
    m_device.SetOnMemoryChanged([this] { Save(); });
    m_machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&m_device);
}

void SimulatedBench::Save()
{
    // A state file that cannot be written costs the demo its memory across
    // runs, nothing more; the device goes on working.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_strStateFile).parent_path(), error);
    m_device.Save(m_strStateFile);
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
