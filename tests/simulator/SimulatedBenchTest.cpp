// The bench of `quorix --simulate`: its device's memory reaches the state
// file as each change is made, not only when the bench goes away, and the
// state file sits where the user's data belongs.
#include "ProgrammingCable.h"
#include "SimulatedBench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using simulator::LockState;
using simulator::TargetDevice;

namespace {

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string strTemplate = (std::filesystem::path(testing::TempDir()) / "quorix-bench-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        m_path = strTemplate;
    }
    ~ScratchDirectory() { std::filesystem::remove_all(m_path); }

    std::filesystem::path operator/(const std::string& strName) const { return m_path / strName; }

private:
    std::filesystem::path m_path;
};

int FilesIn(const std::filesystem::path& directory)
{
    int nFiles = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++nFiles;
    return nFiles;
}

// Enters programming mode at once: the device minds the order of the pin
// changes, not the waits between them, and the bench runs on the real clock.
void EnterProgramming(ProgrammingCable& cable)
{
    cable.SetReset(true);
    cable.ResetAndSckLow();
    ASSERT_EQ(cable.Enable()[2], 0x53);
}

constexpr ProgrammingCable::Bytes kLock1 = {0xAC, 0xE4, 0x00, 0x00};

struct ChangeCase {
    const char* pszName;
    // Whether the state file holds a programmed and locked device before;
    // else not even its directory exists, as on a new account.
    bool bPreset;
    std::function<void(ProgrammingCable&)> change;
};

class SimulatedBenchSaveTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(SimulatedBenchSaveTest, EachChangeIsOnDiskWhileTheBenchRuns)
{
    ScratchDirectory directory;
    const std::filesystem::path stateFile = directory / "data/quorix/simulated-device.bin";
    if (GetParam().bPreset) {
        SimulatedBench seed((directory / "seed.bin").string());
        ProgrammingCable cable(seed.Machine());
        EnterProgramming(cable);
        cable.Write(0x40, 100, 0x0F);
        seed.Machine().Sleep(TargetDevice::kDefaultWriteTime);
        cable.Send(kLock1);
        std::filesystem::create_directories(stateFile.parent_path());
        ASSERT_TRUE(seed.Device().Save(stateFile.string()));
    }

    SimulatedBench bench(stateFile.string());
    ASSERT_EQ(bench.Device().Lock(), GetParam().bPreset ? LockState::ProgrammingDisabled : LockState::Unlocked);
    ProgrammingCable cable(bench.Machine());
    EnterProgramming(cable);
    GetParam().change(cable);
    bench.Flush();

    TargetDevice fresh([] { return 0u; });
    ASSERT_TRUE(fresh.Load(stateFile.string()));
    EXPECT_EQ(fresh.Flash(), bench.Device().Flash());
    EXPECT_EQ(fresh.Eeprom(), bench.Device().Eeprom());
    EXPECT_EQ(fresh.Lock(), bench.Device().Lock());
    EXPECT_EQ(FilesIn(stateFile.parent_path()), 1) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SimulatedBenchSaveTest,
    testing::Values(ChangeCase{"FlashWrite", false, [](ProgrammingCable& cable) { cable.Write(0x48, 1023, 0x12); }},
                    ChangeCase{"EepromWrite", false, [](ProgrammingCable& cable) { cable.WriteEeprom(127, 0x34); }},
                    ChangeCase{"LockWrite", false, [](ProgrammingCable& cable) { cable.Send(kLock1); }},
                    ChangeCase{"Erase", true, [](ProgrammingCable& cable) { cable.Erase(); }}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Sets or clears an environment variable for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* pszName, const std::optional<std::string>& value) : m_pszName(pszName)
    {
        if (const char* pszOld = std::getenv(pszName))
            m_old = pszOld;
        Set(value);
    }
    ~ScopedVariable() { Set(m_old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_pszName, value->c_str(), 1);
        else
            ::unsetenv(m_pszName);
    }

    const char* m_pszName;
    std::optional<std::string> m_old;
};

TEST(SimulatedBenchTest, StateFileIsInTheUsersDataDirectory)
{
    struct Case {
        std::optional<std::string> dataHome;
        std::string strExpected;
    };
    const Case cases[] = {
        {std::nullopt, "/home/ada/.local/share/quorix/simulated-device.bin"},
        {"", "/home/ada/.local/share/quorix/simulated-device.bin"},
        {"/srv/data", "/srv/data/quorix/simulated-device.bin"},
        {"relative/data", "/home/ada/.local/share/quorix/simulated-device.bin"},
    };
    const ScopedVariable home("HOME", "/home/ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome.value_or("(unset)"));
        const ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(SimulatedBench::DefaultStateFile(), c.strExpected);
    }
}

TEST(SimulatedBenchTest, BenchStartsFromTheStateFile)
{
    ScratchDirectory directory;
    const std::string strStateFile = (directory / "device.bin").string();
    {
        SimulatedBench first(strStateFile);
        ProgrammingCable cable(first.Machine());
        EnterProgramming(cable);
        cable.WriteEeprom(5, 0x55);
    }
    SimulatedBench second(strStateFile);
    EXPECT_EQ(second.Device().Eeprom()[5], 0x55);
    ProgrammingCable cable(second.Machine());
    EnterProgramming(cable);
    EXPECT_EQ(cable.ReadEeprom(5), 0x55) << "the device on LPT1 is the one loaded";
}

}  // namespace
