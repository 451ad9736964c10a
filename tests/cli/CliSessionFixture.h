// quorix-cli's session in-process on a simulated PC with a virtual clock:
// the device on LPT1's cable, LPT2 with nothing on it, a scratch directory
// for files, and one run of the tool's command line.
#pragma once

#include "CliPorts.h"
#include "CliSession.h"
#include "FileFormats.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// LPT1 is an ECP port with the device attached; LPT2 is an SPP port left empty, so a command sent
// there finds a working port but no chip.
inline constexpr WORD kLpt1 = 0x378;
inline constexpr WORD kLpt2 = 0x278;

// The memory a HEX file the tool wrote holds.
inline bool LoadHexFile(const std::string& strPath, AvrMemory memory, CMemoryImage& image, std::string& strError)
{
    CFileImage file;
    if (!LoadProgramFile(strPath, FileFormat::IntelHex, nullptr, file, strError))
        return false;
    // Assigned only after a successful load, so a failed one leaves the caller's image as it was.
    image = file.Of(memory);
    return true;
}

struct RunResult {
    int nExit;
    std::string strOut;
    std::string strErr;
};

inline std::string ReadAll(std::FILE* pFile)
{
    // The stream has just been written, so it must be repositioned before C allows reading from
    // it; the rewind also starts the reading at the first byte.
    std::rewind(pFile);
    std::string strText;
    char chBuffer[4096];
    size_t nRead = 0;
    while ((nRead = std::fread(chBuffer, 1, sizeof chBuffer, pFile)) > 0)
        strText.append(chBuffer, nRead);
    return strText;
}

inline std::vector<BYTE> ReadBinary(const fs::path& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class CliSessionTest : public testing::Test {
protected:
    // The device takes its time from m_machine, which is declared before it and so is built first
    // and destroyed last. Keep the two members in that order.
    CliSessionTest() : m_device([this] { return m_machine.Microseconds(); })
    {
        platform::InstallMachine(&m_machine);
        m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        m_machine.SetLptDevice(2, platform::SimulatedMachine::LptDevice::Available);
        m_machine.AddPort(kLpt1, platform::SimulatedPortKind::Ecp).Attach(&m_device);
        m_machine.AddPort(kLpt2, platform::SimulatedPortKind::Spp);
        // The process id keeps test processes that run side by side apart. Tests within one
        // process reuse the name, each starting with an empty directory because the destructor
        // removes it.
        m_dir = fs::temp_directory_path() / ("quorix-cli-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }

    ~CliSessionTest() override
    {
        // Uninstalled here, while m_machine still exists: members are destroyed after this body,
        // and the installed pointer must not outlive the machine.
        platform::InstallMachine(nullptr);
        fs::remove_all(m_dir);
    }

    // Runs "quorix-cli ARGS" with LPT1 and both delays at 1 as the stored
    // settings.
    static RunResult Run(std::vector<std::string> arguments, CCliSettings settings = {"1", 1, 1})
    {
        arguments.insert(arguments.begin(), "quorix-cli");
        // These pointers refer into the strings of arguments, so that vector must not change from
        // here until parsing is over.
        std::vector<const char*> argv;
        argv.reserve(arguments.size());
        for (const std::string& strArgument : arguments)
            argv.push_back(strArgument.c_str());
        CCliOptions options;
        std::string strError;
        // EXPECT and not ASSERT, since ASSERT can only return from a void function. A command line
        // that fails to parse is reported as a test failure, and the run still goes on.
        EXPECT_EQ(options.Parse(static_cast<int>(argv.size()), argv.data(), strError), CCliOptions::Outcome::Run)
            << strError;
        if (!options.m_strPort.empty())
            settings.strPort = options.m_strPort;
        std::FILE* pOut = std::tmpfile();
        std::FILE* pErr = std::tmpfile();
        int nExit = kExitDone;
        if (options.m_ports.size() > 1) {
            nExit = RunOnPorts(options, settings, {}, pOut, pErr);
        } else {
            // The block ends the session before the two streams are read, so whatever it writes up
            // to its destruction is in the result.
            CCliSession session(options, settings, pOut, pErr);
            nExit = session.Run();
        }
        RunResult result{nExit, ReadAll(pOut), ReadAll(pErr)};
        std::fclose(pOut);
        std::fclose(pErr);
        return result;
    }

    std::string PathOf(const std::string& strName) const { return (m_dir / strName).string(); }

    std::string WriteText(const std::string& strName, const std::string& strText) const
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(m_dir / strName, std::ios::binary) << strText;
        return PathOf(strName);
    }

    static fs::path Fixture(const std::string& strName) { return fs::path(QUORIX_HEX_FIXTURES) / strName; }

public:
    // Public because FailureCase::arrange works on the fixture from outside, through a
    // CliSessionTest reference, where protected members would be out of reach.
    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;

protected:
    fs::path m_dir;
};

// What the device holds after programming a file: its bytes, and erased
// flash beyond.
inline std::vector<BYTE> ProgrammedFrom(std::vector<BYTE> data)
{
    data.resize(simulator::TargetDevice::kFlashBytes, 0xFF);
    return data;
}
