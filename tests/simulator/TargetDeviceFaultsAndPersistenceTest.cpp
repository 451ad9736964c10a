// The design's chip on the programming cable, beyond its protocol: the
// faults a test can switch on, the notice of every change to its memory,
// MISO and power, the kinds of port, and its state file.
#include "TargetDeviceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using platform::SimulatedPortKind;
using simulator::Faults;
using simulator::Instruction;
using simulator::LockState;
using simulator::Memory;
using simulator::TargetDevice;
using Bytes = ProgrammingCable::Bytes;

namespace {

// --- faults

// Four probe bytes: flash bytes 4 and 5 (word 2, low and high) and EEPROM
// bytes 4 and 5.
struct Probe {
    Memory memory;
    // A byte index, not a word address: in flash the word is nIndex / 2 and an odd index means its
    // high byte, so 5 is the high byte of word 2. In EEPROM it is the address itself.
    int nIndex;
};
// Both memories use the same two indices, so a fault limited by address alone must show in both,
// and one limited by memory must leave the other untouched. The order here is the column order of
// abyStored and abyRead.
constexpr Probe kProbes[] = {{Memory::Flash, 4}, {Memory::Flash, 5}, {Memory::Eeprom, 4}, {Memory::Eeprom, 5}};

// Keeping stored and read values apart tells the two kinds of fault from each other: a write that
// does not take shows in both arrays, a flipped read bit only in abyRead.
struct ByteFaultCase {
    const char* pszName;
    Faults faults;
    // Per probe, after 0xF0 was written without faults and 0x30 with them.
    std::array<BYTE, 4> abyStored;
    std::array<BYTE, 4> abyRead;
};

// Passing nullopt for memory or nAddress leaves the fault unrestricted in that respect; with both
// empty it hits each probe.
Faults WritesDontTake(std::optional<Memory> memory, std::optional<int> nAddress)
{
    Faults faults;
    faults.bWritesDontTake = true;
    faults.memory = memory;
    faults.nAddress = nAddress;
    return faults;
}

// nBit counts from the least significant bit, so bit 3 turns a stored 0x30 into a read 0x38 while
// the memory keeps 0x30.
Faults FlippedReadBit(int nBit, std::optional<Memory> memory, std::optional<int> nAddress)
{
    Faults faults;
    faults.nFlippedReadBit = nBit;
    faults.memory = memory;
    faults.nAddress = nAddress;
    return faults;
}

class ByteFaultTest : public TargetDeviceTest, public testing::WithParamInterface<ByteFaultCase> {
protected:
    // Writes through the cable as a programmer would. Flash index 5 becomes a kWriteHigh at word
    // 2, index 4 a kWriteLow at the same word.
    void WriteProbe(const Probe& probe, BYTE byData)
    {
        if (probe.memory == Memory::Flash)
            m_cable.Write(probe.nIndex % 2 == 0 ? kWriteLow : kWriteHigh, static_cast<WORD>(probe.nIndex / 2), byData);
        else
            m_cable.WriteEeprom(static_cast<BYTE>(probe.nIndex), byData);
        EXPECT_TRUE(m_device.Busy()) << "a write runs its write time, whether it takes or not";
        // The write time has to pass before the next instruction, because a write sent to a busy
        // device is lost and the following probe would keep its old value.
        m_machine.Sleep(TargetDevice::kDefaultWriteTime);
    }

    // Reads over the cable, so a flipped read bit shows in the result, unlike in Stored.
    BYTE ReadProbe(const Probe& probe)
    {
        if (probe.memory == Memory::Flash)
            return m_cable.Read(probe.nIndex % 2 == 0 ? kReadLow : kReadHigh, static_cast<WORD>(probe.nIndex / 2));
        return m_cable.ReadEeprom(static_cast<BYTE>(probe.nIndex));
    }

    // Looks at the device's memory without going through the cable, which is what lets a test see
    // that a read fault leaves the stored byte alone.
    BYTE Stored(const Probe& probe) const
    {
        return probe.memory == Memory::Flash ? FlashAt(probe.nIndex) : EepromAt(probe.nIndex);
    }
};

// The first round gives each probe a known 0xF0, so a probe that still holds 0xF0 after the second
// round shows a write that did not take. Going from 0xF0 to 0x30 only clears bits 7 and 6.
TEST_P(ByteFaultTest, FaultsHitTheBytesTheyAreMeantFor)
{
    EnterProgramming();
    for (const Probe& probe : kProbes)
        WriteProbe(probe, 0xF0);
    // Faults go on only after the first round; set earlier, they would also stop the 0xF0 values
    // from being stored.
    m_device.SetFaults(GetParam().faults);
    for (const Probe& probe : kProbes)
        WriteProbe(probe, 0x30);
    for (std::size_t i = 0; i < std::size(kProbes); ++i) {
        EXPECT_EQ(Stored(kProbes[i]), GetParam().abyStored[i]) << "probe " << i;
        EXPECT_EQ(ReadProbe(kProbes[i]), GetParam().abyRead[i]) << "probe " << i;
    }
}

// Expected values follow from the written 0x30. With bit 0 flipped at address 4 and no memory
// named, byte 4 of both flash and EEPROM reads 0x31 and byte 5 stays 0x30. With bit 7 flipped in
// EEPROM byte 5, only the last probe changes, to 0x30 ^ 0x80 = 0xB0.
INSTANTIATE_TEST_SUITE_P(
    Faults, ByteFaultTest,
    testing::Values(ByteFaultCase{"None", Faults{}, {0x30, 0x30, 0x30, 0x30}, {0x30, 0x30, 0x30, 0x30}},
                    ByteFaultCase{"WritesDontTake",
                                  WritesDontTake(std::nullopt, std::nullopt),
                                  {0xF0, 0xF0, 0xF0, 0xF0},
                                  {0xF0, 0xF0, 0xF0, 0xF0}},
                    ByteFaultCase{"WriteToFlashByte5DoesNotTake",
                                  WritesDontTake(Memory::Flash, 5),
                                  {0x30, 0xF0, 0x30, 0x30},
                                  {0x30, 0xF0, 0x30, 0x30}},
                    ByteFaultCase{"EepromWritesDontTake",
                                  WritesDontTake(Memory::Eeprom, std::nullopt),
                                  {0x30, 0x30, 0xF0, 0xF0},
                                  {0x30, 0x30, 0xF0, 0xF0}},
                    ByteFaultCase{"Bit3FlippedEverywhere",
                                  FlippedReadBit(3, std::nullopt, std::nullopt),
                                  {0x30, 0x30, 0x30, 0x30},
                                  {0x38, 0x38, 0x38, 0x38}},
                    ByteFaultCase{"Bit0FlippedAtByte4OfBoth",
                                  FlippedReadBit(0, std::nullopt, 4),
                                  {0x30, 0x30, 0x30, 0x30},
                                  {0x31, 0x30, 0x31, 0x30}},
                    ByteFaultCase{"Bit7FlippedInEepromByte5",
                                  FlippedReadBit(7, Memory::Eeprom, 5),
                                  {0x30, 0x30, 0x30, 0x30},
                                  {0x30, 0x30, 0x30, 0xB0}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TargetDeviceTest, FlippedBitShowsInAnErasedByteToo)
{
    Faults faults;
    faults.nFlippedReadBit = 6;
    m_device.SetFaults(faults);
    EnterProgramming();
    // An erased byte is 0xFF, and 0xFF ^ 0x40 gives 0xBF, so the fault does not depend on the byte
    // having been written.
    EXPECT_EQ(m_cable.Read(kReadLow, 700), 0xBF);
    // If the fault reached signature reads too, bit 6 would turn 0x1E into 0x5E.
    EXPECT_EQ(m_cable.ReadSignature(0), 0x1E) << "the signature is no memory byte";
}

// The programmer's enable: no echo, one more SCK pulse, try again.
int AttemptsToEnable(ProgrammingCable& cable)
{
    // The bound ends the loop for a device that never echoes. The result is the number of the
    // attempt that succeeded, counted from 1, so 0 can stand for failure.
    for (int nAttempt = 1; nAttempt <= 32; ++nAttempt) {
        // The device sends back the second byte of the enable instruction while the third is
        // shifted, so the echo 0x53 is looked for at index 2.
        if (cable.Enable()[2] == 0x53)
            return nAttempt;
        cable.Pulse();
    }
    return 0;
}

// Sessions are repeated to show that the fault costs one retry in each of them, and not just once
// after it is switched on.
TEST_F(TargetDeviceTest, EchoEveryOtherTimeCostsOneRetryPerSession)
{
    Faults faults;
    faults.bEchoEveryOtherTime = true;
    m_device.SetFaults(faults);
    for (int nSession = 0; nSession < 3; ++nSession) {
        SCOPED_TRACE(nSession);
        m_cable.PowerUp();
        EXPECT_EQ(AttemptsToEnable(m_cable), 2);
        EXPECT_TRUE(m_device.ProgrammingEnabled());
        // Each session writes a word of its own, so the value read back cannot be left over from
        // an earlier session.
        Program(kWriteLow, static_cast<WORD>(nSession), 0x42);
        EXPECT_EQ(m_cable.Read(kReadLow, static_cast<WORD>(nSession)), 0x42) << "in step once enabled";
        m_cable.PowerDown();
    }
    // Two attempts in each of three sessions make six, yet the device counts three: one enable per
    // session, not one per attempt.
    EXPECT_EQ(m_device.SeenCount(Instruction::ProgrammingEnable), 3);

    // Clearing the faults must leave no pending missed echo behind, so the very next session
    // succeeds at its first attempt.
    m_device.SetFaults(Faults{});
    m_cable.PowerUp();
    EXPECT_EQ(AttemptsToEnable(m_cable), 1);
}

// --- notice of changes

struct ChangeCase {
    const char* pszName;
    std::function<void(ProgrammingCable&)> instruction;
    // How often the callback runs while the instruction is sent; the test does not wait for the
    // write time before checking it.
    int nChanges;
};

class MemoryChangedTest : public TargetDeviceTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(MemoryChangedTest, EveryChangeOfTheNonVolatileMemoryIsAnnounced)
{
    EnterProgramming();
    int nChanges = 0;
    std::vector<BYTE> eepromSeen;
    // Installed after EnterProgramming, so only the instruction under test is counted. The
    // callback copies the EEPROM as it stands at that moment; a notice sent before the change was
    // made would capture the old contents and fail the comparison below.
    m_device.SetOnMemoryChanged([&] {
        ++nChanges;
        eepromSeen = m_device.Eeprom();
    });
    GetParam().instruction(m_cable);
    EXPECT_EQ(nChanges, GetParam().nChanges);
    // Without a notice eepromSeen stays empty and could not equal the device's EEPROM, so the
    // comparison is made only after at least one.
    if (nChanges != 0) {
        EXPECT_EQ(eepromSeen, m_device.Eeprom()) << "announced once made";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, MemoryChangedTest,
    testing::Values(ChangeCase{"FlashWrite", [](ProgrammingCable& cable) { cable.Write(kWriteLow, 1, 0x00); }, 1},
                    ChangeCase{"EepromWrite", [](ProgrammingCable& cable) { cable.WriteEeprom(1, 0x00); }, 1},
                    ChangeCase{"LockWrite", [](ProgrammingCable& cable) { cable.Send(kLock1); }, 1},
                    ChangeCase{"Erase", [](ProgrammingCable& cable) { cable.Erase(); }, 1},
                    ChangeCase{"Reads",
                               [](ProgrammingCable& cable) {
                                   cable.Read(kReadLow, 1);
                                   cable.ReadEeprom(1);
                                   cable.ReadSignature(1);
                               },
                               0},
                    ChangeCase{"WriteLostToABusyDevice",
                               [](ProgrammingCable& cable) {
                                   // No time passes between the two writes, so the second arrives
                                   // during the write time of the first and is dropped: one
                                   // notice, not two.
                                   cable.WriteEeprom(1, 0x00);
                                   cable.Write(kWriteLow, 1, 0x00);
                               },
                               1},
                    ChangeCase{"WriteToALockedDevice",
                               [](ProgrammingCable& cable) {
                                   // The single notice expected here is that of the lock write
                                   // itself; the EEPROM write after it adds none.
                                   cable.Send(kLock1);
                                   cable.WriteEeprom(1, 0x00);
                               },
                               1},
                    ChangeCase{"UnknownInstruction",
                               [](ProgrammingCable& cable) {
                                   cable.Send({0x55, 0x00, 0x00, 0x00});
                               },
                               0}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The notice follows actual changes to memory, not write instructions received: a write that is
// accepted but does not take stays silent.
TEST_F(TargetDeviceTest, WriteThatDoesNotTakeIsNoChange)
{
    EnterProgramming();
    int nChanges = 0;
    m_device.SetOnMemoryChanged([&] { ++nChanges; });
    m_device.SetFaults(WritesDontTake(std::nullopt, std::nullopt));
    m_cable.WriteEeprom(1, 0x00);
    EXPECT_EQ(nChanges, 0);
}

// --- MISO and power

TEST_F(TargetDeviceTest, MisoIsDrivenOnlyWhileResetIsLow)
{
    // The port at kBase + 1 is the status register, whose input lines are bits 3 to 7; the mask
    // drops the rest. MISO shows in bit 6: 0x38 when driven low, 0x78 when released. Bit 7 reads 0
    // for a high line because the port inverts it.
    UseEchoingChip();
    EXPECT_EQ(m_machine.PortIn(ProgrammingCable::kBase + 1) & 0xF8, 0x38) << "MISO low, rest floating";
    m_cable.SetReset(true);
    EXPECT_EQ(m_machine.PortIn(ProgrammingCable::kBase + 1) & 0xF8, 0x78);
    m_cable.SetReset(false);
    EXPECT_FALSE(m_cable.Miso());
    m_cable.PowerDown();
    EXPECT_TRUE(m_cable.Miso());
}

TEST_F(TargetDeviceTest, UnpoweredDeviceNeitherAnswersNorObeys)
{
    m_device.SetPowered(false);
    m_cable.PowerUp();
    // Nobody drives MISO, so the line floats high and each bit reads as 1.
    EXPECT_EQ(m_cable.Enable(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(m_device.ProgrammingEnabled());

    // Power returns without another PowerUp on the cable; the enable instruction alone has to be
    // enough to start programming.
    m_device.SetPowered(true);
    EXPECT_EQ(m_cable.Enable()[2], 0x53);
    EXPECT_TRUE(m_device.ProgrammingEnabled());
}

class PortKindTest : public TargetDeviceTest, public testing::WithParamInterface<SimulatedPortKind> {
protected:
    // GetParam is static, so it can be called here, before the WithParamInterface base has been
    // constructed.
    PortKindTest() : TargetDeviceTest(GetParam()) {}
};

TEST_P(PortKindTest, ProgramsThroughThePort)
{
    EnterProgramming();
    Program(kWriteHigh, 77, 0xC3);
    EXPECT_EQ(m_cable.Read(kReadHigh, 77), 0xC3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PortKindTest, testing::Values(SimulatedPortKind::Spp, SimulatedPortKind::Ecp),
                         [](const auto& info) {
                             return std::string(info.param == SimulatedPortKind::Spp ? "Spp" : "Ecp");
                         });

// --- persistence

class PersistenceTest : public TargetDeviceTest {
protected:
    PersistenceTest()
    {
        std::string strTemplate = (std::filesystem::path(testing::TempDir()) / "quorix-target-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the string is not const and
        // holds the real directory name afterwards. Failure throws because fatal assertions cannot
        // be used in a constructor.
        if (::mkdtemp(strTemplate.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        m_directory = strTemplate;
        m_strPath = (m_directory / "device.bin").string();
    }
    // Removes the directory with everything in it, including what a test puts beside the state
    // file.
    ~PersistenceTest() override { std::filesystem::remove_all(m_directory); }

    void WriteFile(const std::string& strContents)
    {
        // Opening truncates an existing file, and the stream's destructor flushes and closes it,
        // so the contents are on disk when a Load follows.
        std::ofstream file(m_strPath, std::ios::binary);
        file << strContents;
    }

    std::string ReadFile()
    {
        std::ifstream file(m_strPath, std::ios::binary);
        // Stream buffer iterators copy raw bytes without skipping whitespace, which a formatted
        // read would do. A file that cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_directory;
    std::string m_strPath;
};

TEST_F(PersistenceTest, SaveAndLoadRoundTrip)
{
    EnterProgramming();
    Program(kWriteLow, 0, 0x12);
    Program(kWriteHigh, 1023, 0x34);
    ProgramEeprom(0, 0x56);
    ProgramEeprom(127, 0x78);
    // The lock write comes last, since a locked device no longer takes writes.
    m_cable.Send(kLock1);
    // An existing file makes Save prove that it replaces old contents, not merely that it can
    // create a file.
    WriteFile("old contents");
    ASSERT_TRUE(m_device.Save(m_strPath));
    // Exactly one directory entry may remain, the state file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_directory), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left behind";

    // A second device is loaded, so the contents compared can only have come from the file.
    TargetDevice copy([this] { return m_machine.Microseconds(); });
    ASSERT_TRUE(copy.Load(m_strPath));
    EXPECT_EQ(copy.Flash(), m_device.Flash());
    EXPECT_EQ(copy.Eeprom(), m_device.Eeprom());
    EXPECT_EQ(copy.Lock(), LockState::ProgrammingDisabled);
}

TEST_F(PersistenceTest, FileFromBeforeTheEepromLoadsWithTheEepromErased)
{
    // Magic, flash, lock bits: how the device was kept before it had an
    // EEPROM.
    std::string strOld = "QXTD";
    // The byte pattern has no equal neighbours and repeats only after 256 bytes, so data loaded at
    // a small offset would not match.
    for (int i = 0; i < TargetDevice::kFlashBytes; ++i)
        strOld.push_back(static_cast<char>(i * 7));
    strOld.push_back('\x04');
    WriteFile(strOld);
    EnterProgramming();
    // Makes one EEPROM byte differ from 0xFF, so the load has to erase the EEPROM rather than
    // leave it as it was.
    ProgramEeprom(3, 0x00);

    ASSERT_TRUE(m_device.Load(m_strPath));
    for (int i = 0; i < TargetDevice::kFlashBytes; ++i)
        ASSERT_EQ(FlashAt(i), static_cast<BYTE>(i * 7)) << i;
    EXPECT_EQ(m_device.Lock(), LockState::ProgrammingDisabled);
    for (int i = 0; i < TargetDevice::kEepromBytes; ++i)
        ASSERT_EQ(EepromAt(i), 0xFF) << i;
}

TEST_F(PersistenceTest, SavesFromTwoDevicesAtOnceDoNotShareATemporaryFile)
{
    // Each save makes a temporary file of its own, so none of them finds
    // another's file in its way.
    std::filesystem::create_directory(m_strPath + ".tmp");
    // A save that used the fixed name with .tmp appended would fail here, because a directory
    // already has that name and cannot be opened for writing.
    EXPECT_TRUE(m_device.Save(m_strPath));
}

TEST_F(PersistenceTest, SaveIntoMissingDirectoryFails)
{
    EXPECT_FALSE(m_device.Save((m_directory / "absent" / "device.bin").string()));
}

struct MalformedCase {
    const char* pszName;
    // The damaged file made from a good one; nullopt: no file at all.
    std::optional<std::string> (*pfnDamage)(const std::string& strGood);
};

class MalformedFileTest : public PersistenceTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFileTest, LoadLeavesErasedDevice)
{
    // The device is given written flash, written EEPROM and a lock before the load, so an erased,
    // unlocked device afterwards shows that a failed Load resets all three and does not keep the
    // former state.
    EnterProgramming();
    Program(kWriteLow, 8, 0x00);
    ProgramEeprom(8, 0x00);
    m_cable.Send(kLock2);
    ASSERT_TRUE(m_device.Save(m_strPath));
    // The good file is read before it is removed; a nullopt result then leaves no file at all for
    // Load to find.
    const std::optional<std::string> strDamaged = GetParam().pfnDamage(ReadFile());
    std::filesystem::remove(m_strPath);
    if (strDamaged)
        WriteFile(*strDamaged);

    EXPECT_FALSE(m_device.Load(m_strPath));
    EXPECT_TRUE(AllErased());
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, MalformedFileTest,
    testing::Values(
        MalformedCase{"Missing",
                      [](const std::string& /*strGood*/) -> std::optional<std::string> { return std::nullopt; }},
        MalformedCase{"Empty", [](const std::string& /*strGood*/) -> std::optional<std::string> { return ""; }},
        MalformedCase{"Truncated",
                      [](const std::string& s) -> std::optional<std::string> { return s.substr(0, s.size() - 1); }},
        MalformedCase{"TooLong", [](const std::string& s) -> std::optional<std::string> { return s + "x"; }},
        MalformedCase{"WrongMagic",
                      [](const std::string& strGood) -> std::optional<std::string> {
                          std::string s = strGood;
                          s[0] = 'X';
                          return s;
                      }},
        MalformedCase{"BadLockBits",
                      [](const std::string& strGood) -> std::optional<std::string> {
                          std::string s = strGood;
                          // The lock byte follows the 4 magic bytes and the flash, hence this
                          // offset; the EEPROM comes after it.
                          s[4 + TargetDevice::kFlashBytes] = '\x07';
                          return s;
                      }},
        MalformedCase{"OldFormatWithBadLockBits",
                      [](const std::string& strGood) -> std::optional<std::string> {
                          std::string s = strGood;
                          // Cutting right after the lock byte gives the length of a file without
                          // an EEPROM, which Load accepts, so the rejection has to come from the
                          // lock bits and not from the size.
                          s.resize(4 + TargetDevice::kFlashBytes + 1);
                          s.back() = '\x07';
                          return s;
                      }},
        MalformedCase{
            "HalfAnEeprom",
            [](const std::string& s)
                -> std::optional<std::string> { return s.substr(0, s.size() - TargetDevice::kEepromBytes / 2); }}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
