// The bench of `quorix --simulate`: its device's memory reaches the state
// file as each change is made, not only when the bench goes away, and the
// state file sits where the user's data belongs.
#include "ProgrammingCable.h"
#include "SimulatedBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

using simulator::LockState;
using simulator::TargetDevice;

namespace {

// Makes a directory with a name of its own and removes it with all it holds. The tests declare it
// before their benches, so it is destroyed after them and a bench can still save as it goes away.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a string that can
        // be changed.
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

// Files only: the other ports' chips keep theirs in directories beside.
int FilesIn(const std::filesystem::path& directory)
{
    // Counts the entries directly in the directory without going into subdirectories; a directory
    // that does not exist makes the iterator throw.
    int nFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        nFiles += entry.is_directory() ? 0 : 1;
    return nFiles;
}

// The simulated production bench: a chip on each of the three ports, each
// kept in its own file, none of them seeing another's writes.
TEST(SimulatedBenchTest, EveryPortHasAChipOfItsOwn)
{
    ScratchDirectory directory;
    const std::string strStateFile = (directory / "quorix/simulated-ATtiny2313.bin").string();
    {
        SimulatedBench bench(strStateFile, *simulator::FindChipByName("ATtiny2313"));
        // Ports are numbered from 1, as LPT1 to LPT3 are.
        for (int nPort = 1; nPort <= SimulatedBench::kPorts; ++nPort)
            EXPECT_STREQ(bench.Device(nPort).Chip().pszName, "ATtiny2313");
        EXPECT_NE(&bench.Device(1), &bench.Device(2));
        EXPECT_NE(&bench.Device(2), &bench.Device(3));
    }
    // The second and third ports' files keep the given file name but move into a directory per
    // port, such as quorix/lpt2/simulated-ATtiny2313.bin.
    for (int nPort = 2; nPort <= SimulatedBench::kPorts; ++nPort)
        EXPECT_EQ(SimulatedBench::StateFileOf(strStateFile, nPort),
                  (directory / ("quorix/lpt" + std::to_string(nPort)) / "simulated-ATtiny2313.bin").string());
}

// Enters programming mode at once: the device minds the order of the pin
// changes, not the waits between them, and the bench runs on the real clock.
void EnterProgramming(ProgrammingCable& cable)
{
    // RESET has to be seen high before it falls with SCK low, which is what starts programming
    // mode. The 0x53 sent as the second byte comes back in the third. A failed assertion leaves
    // just this helper, and the calling test goes on.
    cable.SetReset(true);
    cable.ResetAndSckLow();
    ASSERT_EQ(cable.Enable()[2], 0x53);
}

// In the second byte, bit 1 is 0 and bit 2 is 1, which programs one lock bit and leaves the device
// in ProgrammingDisabled.
constexpr ProgrammingCable::Bytes kLock1 = {0xAC, 0xE4, 0x00, 0x00};

struct ChangeCase {
    const char* pszName;
    // Whether the state file holds a programmed and locked device before;
    // else not even its directory exists, as on a new account.
    bool bPreset;
    // Sends the one change under test to a device that is already in programming mode.
    std::function<void(ProgrammingCable&)> change;
};

class SimulatedBenchSaveTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(SimulatedBenchSaveTest, EachChangeIsOnDiskWhileTheBenchRuns)
{
    ScratchDirectory directory;
    const std::filesystem::path stateFile = directory / "data/quorix/simulated-device.bin";
    if (GetParam().bPreset) {
        // The seed bench runs on a file of its own, so that the file under test does not exist
        // until the explicit Save.
        SimulatedBench seed((directory / "seed.bin").string());
        ProgrammingCable cable(seed.Machine());
        EnterProgramming(cable);
        cable.Write(0x40, 100, 0x0F);
        // The byte must be finished before the lock is sent, as the device is busy with the write
        // until then.
        seed.Machine().Sleep(TargetDevice::kDefaultWriteTime);
        cable.Send(kLock1);
        // Save is called on the device itself here, so the test makes the directory. In the other
        // cases nobody does, and the bench has to.
        std::filesystem::create_directories(stateFile.parent_path());
        ASSERT_TRUE(seed.Device().Save(stateFile.string()));
    }

    SimulatedBench bench(stateFile.string());
    // Shows that the bench took up the preset file, or began with an unlocked device where there
    // was none; without this the erase case could pass on a blank device.
    ASSERT_EQ(bench.Device().Lock(), GetParam().bPreset ? LockState::ProgrammingDisabled : LockState::Unlocked);
    ProgrammingCable cable(bench.Machine());
    EnterProgramming(cable);
    GetParam().change(cable);
    // After the flush the change must be in the file. The bench is still alive, so the comparison
    // below does not rest on what its destructor saves.
    bench.Flush();

    // A separate device reads the file back. It is only loaded and inspected, so a clock that
    // stands at 0 will do.
    TargetDevice fresh([] { return 0u; });
    ASSERT_TRUE(fresh.Load(stateFile.string()));
    EXPECT_EQ(fresh.Flash(), bench.Device().Flash());
    EXPECT_EQ(fresh.Eeprom(), bench.Device().Eeprom());
    EXPECT_EQ(fresh.Lock(), bench.Device().Lock());
    EXPECT_EQ(FilesIn(stateFile.parent_path()), 1) << "no temporary file is left behind";
}

// The two memory writes go to the last word, 1023, and the last EEPROM byte, 127. Erase is the
// case that needs a preset, since erasing a blank device changes nothing.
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
        // The old value is copied into a string because a later setenv may invalidate the pointer
        // getenv returned. If the variable was unset, m_old stays without a value and the
        // destructor unsets it again.
        if (const char* pszOld = std::getenv(pszName))
            m_old = pszOld;
        Set(value);
    }
    ~ScopedVariable() { Set(m_old); }
    // A copy would restore the old value a second time, at the end of its own life.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        // An optional without a value removes the variable from the environment.
        if (value)
            ::setenv(m_pszName, value->c_str(), 1);
        else
            ::unsetenv(m_pszName);
    }

    // The pointer alone is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_pszName;
    std::optional<std::string> m_old;
};

TEST(SimulatedBenchTest, StateFileIsInTheUsersDataDirectory)
{
    struct Case {
        std::optional<std::string> dataHome;
        std::string strExpected;
    };
    // An absolute XDG_DATA_HOME is used as it stands; an unset or a relative one falls back to
    // .local/share under HOME.
    const Case cases[] = {
        {std::nullopt, "/home/ada/.local/share/quorix/simulated-device.bin"},
        {"", "/home/ada/.local/share/quorix/simulated-device.bin"},
        {"/srv/data", "/srv/data/quorix/simulated-device.bin"},
        {"relative/data", "/home/ada/.local/share/quorix/simulated-device.bin"},
    };
    const ScopedVariable home("HOME", "/home/ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome.value_or("(unset)"));
        // Declared inside the loop, so each round puts the variable back before the next one sets
        // it.
        const ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(SimulatedBench::DefaultStateFile(), c.strExpected);
    }
}

TEST(SimulatedBenchTest, BenchStartsFromTheStateFile)
{
    ScratchDirectory directory;
    const std::string strStateFile = (directory / "device.bin").string();
    {
        // The block ends the first bench before the second opens the same file, and the byte
        // written just before must be in it by then.
        SimulatedBench first(strStateFile);
        ProgrammingCable cable(first.Machine());
        EnterProgramming(cable);
        cable.WriteEeprom(5, 0x55);
    }
    SimulatedBench second(strStateFile);
    // The memory is checked directly and then through the cable, since the bench has several
    // devices and the cable must reach this one.
    EXPECT_EQ(second.Device().Eeprom()[5], 0x55);
    ProgrammingCable cable(second.Machine());
    EnterProgramming(cable);
    EXPECT_EQ(cable.ReadEeprom(5), 0x55) << "the device on LPT1 is the one loaded";
}

// --- one chip per part, shared by every program that runs with it

std::string FileContents(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes one page of flash through the default cable, waiting the part's
// time; a byte write on the design's part.
void WriteFirstWord(ProgrammingCable& cable, platform::SimulatedMachine& machine, const simulator::ChipFacts& chip,
                    BYTE byLow)
{
    // On a part that writes pages this load just fills the buffer and the 0x4C carries it into
    // flash; on the byte-writing part the same instruction writes the flash itself.
    cable.Write(0x40, 0, byLow);
    if (chip.WritesPages())
        cable.Send({0x4C, 0x00, 0x00, 0x00});
    machine.DelayMicroseconds(chip.nFlashWriteUs);
}

class PartStateFileTest : public testing::TestWithParam<const char*> {};

TEST_P(PartStateFileTest, EachPartKeepsItsOwnChip)
{
    const simulator::ChipFacts& chip = *simulator::FindChipByName(GetParam());
    // The addresses are compared: the design's part is one particular row, and the lookup by name
    // returns a pointer to that same row.
    const bool bDesign = &chip == &simulator::DesignChip();
    ScratchDirectory directory;
    // Points the default location into the scratch directory, so the test leaves the state files
    // in the user's own data directory alone.
    const ScopedVariable dataHome("XDG_DATA_HOME", (directory / "data").string());
    const std::string strStateFile = SimulatedBench::DefaultStateFile(chip);
    EXPECT_EQ(std::filesystem::path(strStateFile).filename(),
              bDesign ? "simulated-device.bin" : "simulated-" + std::string(chip.pszName) + ".bin");
    const simulator::FuseCell& low = chip.Fuse(simulator::FuseByte::Low);
    // Flipping bit 1 gives a value that differs from the factory's whatever that is: 0x62 becomes
    // 0x60.
    const BYTE byLowFuse = static_cast<BYTE>(low.byFactory ^ 0x02);
    {
        SimulatedBench bench(strStateFile, chip);
        ProgrammingCable cable(bench.Machine());
        EnterProgramming(cable);
        WriteFirstWord(cable, bench.Machine(), chip, 0x5A);
        if (chip.HasFuses())
            cable.Send({0xAC, low.writeSecond.byCode, 0x00, byLowFuse});
        // Raising RESET ends the operation; the changes must be saved by then without an error to
        // report.
        cable.SetReset(true);
        EXPECT_EQ(bench.TakeSaveError(), "");
    }
    SimulatedBench again(strStateFile, chip);
    EXPECT_EQ(again.Device().Flash()[0], 0x5A);
    if (chip.HasFuses()) {
        EXPECT_EQ(again.Device().Fuses()[0], byLowFuse);
    }
    const std::string strContents = FileContents(strStateFile);
    // The first four bytes tell two kinds of file apart: one for the design's part and one for the
    // other parts.
    EXPECT_EQ(strContents.substr(0, 4), bDesign ? "QXTD" : "QXP1");
    EXPECT_EQ(FilesIn(std::filesystem::path(strStateFile).parent_path()), 1);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartStateFileTest,
                         testing::Values("AT90S2313", "ATtiny2313", "ATmega328P", "ATtiny13A"),
                         [](const auto& info) { return std::string(info.param); });

// The contents come from a function, so they are built when the test runs and not while the list
// of cases is set up.
struct DamageCase {
    const char* pszName;
    const char* pszPart;
    // The file as found; the bench must refuse it and leave it alone.
    std::function<std::string()> contents;
};

class DamagedStateFileTest : public testing::TestWithParam<DamageCase> {};

// Gives the bytes a state file would hold for a newly made chip of this part, without writing to
// disk, for the cases to alter.
std::string SavedChip(const char* pszPart)
{
    simulator::ChipMemory memory(*simulator::FindChipByName(pszPart));
    return simulator::StateFileContents(memory);
}

TEST_P(DamagedStateFileTest, IsReportedAndNeverOverwritten)
{
    ScratchDirectory directory;
    const std::string strStateFile = (directory / "chip.bin").string();
    const std::string strDamaged = GetParam().contents();
    {
        // The inner block closes the file, so all its bytes are on disk before the bench opens it.
        std::ofstream file(strStateFile, std::ios::binary);
        file << strDamaged;
    }
    try {
        // The constructor itself must throw; the line after it is reached only if the file was
        // accepted.
        SimulatedBench bench(strStateFile, *simulator::FindChipByName(GetParam().pszPart));
        ADD_FAILURE() << "a damaged file was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(strStateFile), std::string::npos) << error.what();
    }
    // A byte-for-byte comparison shows that neither the refusal nor the unwinding rewrote the
    // file.
    EXPECT_EQ(FileContents(strStateFile), strDamaged);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedStateFileTest,
    testing::Values(DamageCase{"WrongMagic", "ATtiny2313", [] { return "QXZZ" + SavedChip("ATtiny2313").substr(4); }},
                    DamageCase{"WrongSize", "ATtiny2313", [] { return SavedChip("ATtiny2313") + "x"; }},
                    DamageCase{"UnknownPart", "ATtiny2313",
                               [] {
                                   std::string s = SavedChip("ATtiny2313");
                                   // Index 5 lies past the four bytes of the magic, so the file
                                   // still begins as a valid one does.
                                   s[5] = 'Z';
                                   return s;
                               }},
                    DamageCase{"AnotherPartsChip", "ATtiny4313", [] { return SavedChip("ATtiny2313"); }},
                    DamageCase{"DesignPartTooShort", "AT90S2313", [] { return SavedChip("AT90S2313").substr(0, 100); }},
                    DamageCase{"DesignPartGivenANewPartsFile", "AT90S2313", [] { return SavedChip("ATmega328P"); }}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(SharedChipTest, TwoBenchesOnOneStateFileAreOneChip)
{
    ScratchDirectory directory;
    const std::string strStateFile = (directory / "simulated-device.bin").string();
    SimulatedBench first(strStateFile);
    // Both benches start before anything is written, so each begins with its own copy of the same
    // blank chip.
    SimulatedBench second(strStateFile);
    ProgrammingCable firstCable(first.Machine());
    ProgrammingCable secondCable(second.Machine());

    EnterProgramming(firstCable);
    firstCable.WriteEeprom(3, 0x33);
    first.Machine().Sleep(TargetDevice::kDefaultWriteTime);
    firstCable.SetReset(true);

    EnterProgramming(secondCable);
    // The second bench's copy dates from before this write, so it has to take the file's state
    // anew when its operation begins.
    EXPECT_EQ(secondCable.ReadEeprom(3), 0x33) << "the first program's write";
    secondCable.WriteEeprom(4, 0x44);
    second.Machine().Sleep(TargetDevice::kDefaultWriteTime);
    secondCable.SetReset(true);

    // The first program's copy is stale; its next operation must neither
    // miss the second's write nor bring back its own old state.
    EnterProgramming(firstCable);
    EXPECT_EQ(firstCable.ReadEeprom(4), 0x44);
    firstCable.WriteEeprom(5, 0x55);
    first.Machine().Sleep(TargetDevice::kDefaultWriteTime);
    firstCable.SetReset(true);

    TargetDevice onDisk([] { return std::uint64_t{0}; });
    ASSERT_TRUE(onDisk.Load(strStateFile));
    // Each address was written in a different operation. Had the first bench saved its old copy
    // with its second write, address 4 would be back at 0xFF.
    EXPECT_EQ(onDisk.Eeprom()[3], 0x33);
    EXPECT_EQ(onDisk.Eeprom()[4], 0x44);
    EXPECT_EQ(onDisk.Eeprom()[5], 0x55);
    EXPECT_EQ(first.TakeSaveError(), "");
    EXPECT_EQ(second.TakeSaveError(), "");
}

TEST(SharedChipTest, AStateFileThatCannotBeWrittenIsReportedWithTheOperation)
{
    ScratchDirectory directory;
    // Its directory is a regular file: nothing can be saved there.
    {
        // Opening the stream creates an empty regular file, and a path that goes on below it
        // cannot be created.
        std::ofstream blocker(directory / "blocker");
    }
    const std::string strStateFile = (directory / "blocker" / "simulated-device.bin").string();
    // The bench must start all the same: failing to save is reported through TakeSaveError and
    // does not throw.
    SimulatedBench bench(strStateFile);
    // The boards' chips, their bootloaders burned as the bench starts, are
    // saved beside it as any change is.
    EXPECT_THAT(bench.TakeSaveError(), testing::HasSubstr("blocker/uno/simulated-ATmega328P.bin: Not a directory"));
    ProgrammingCable cable(bench.Machine());
    EnterProgramming(cable);
    EXPECT_EQ(cable.ReadEeprom(0), 0xFF);
    // The start's error was taken above, and entering programming mode and reading change no
    // memory, so there is nothing to save.
    EXPECT_EQ(bench.TakeSaveError(), "") << "nothing changed yet";
    cable.WriteEeprom(0, 0x12);
    const std::string strError = bench.TakeSaveError();
    // Only the beginning is compared, since the system's own reason follows the colon.
    EXPECT_TRUE(strError.starts_with("could not save its state to " + strStateFile + ": ")) << strError;
    EXPECT_EQ(bench.TakeSaveError(), "") << "taken once";
}

TEST(SharedChipTest, AFileDamagedWhileTheBenchRunsIsLeftAlone)
{
    ScratchDirectory directory;
    const std::string strStateFile = (directory / "simulated-device.bin").string();
    SimulatedBench bench(strStateFile);
    {
        // Opening for output truncates the file, so the good state the bench started from is
        // replaced while the bench holds its copy in memory.
        std::ofstream file(strStateFile, std::ios::binary);
        file << "not a chip";
    }
    ProgrammingCable cable(bench.Machine());
    EnterProgramming(cable);
    cable.WriteEeprom(0, 0x12);
    cable.SetReset(true);
    const std::string strError = bench.TakeSaveError();
    // The operation must report the file by name, though the bench itself had started without
    // trouble.
    EXPECT_NE(strError.find(strStateFile), std::string::npos) << strError;
    // The bench's own copy was good and had a new byte to save, yet it must not go over contents
    // that it cannot read.
    EXPECT_EQ(FileContents(strStateFile), "not a chip");
}

}  // namespace
