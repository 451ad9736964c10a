/*
 * Checks the simulated cross-over cable, both as an object within one process and as a file whose
 * two ends are claimed through SharedCableEnd. Levels set at one end are read back as status pins
 * at the other, directly on the cable or through simulated ports. The shared tests follow a claim
 * through its life: taken in order, refused when both ends are held, and free again after a
 * release or the holder's death.
 */
#include "TransferTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

using simulator::CrossoverCable;
using simulator::SharedCableEnd;
using testing::HasSubstr;

namespace {

platform::ConnectorOutputs Drive(BYTE byData)
{
    platform::ConnectorOutputs outputs;
    outputs.byData = byData;
    outputs.byControl = 0x0F;
    return outputs;
}

// Gives the message of a refused claim, or an empty string if the claim succeeds; such a claim
// ends with the try block.
std::string RefusalOf(const std::string& strPath)
{
    try {
        SharedCableEnd end(strPath);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(CrossoverCableTest, DataPinsOfEachEndDriveTheStatusPinsOfTheOther)
{
    struct Case {
        BYTE byData;
        BYTE byStatusPins;
    };
    CrossoverCable cable;
    // Data bits 0 to 4 arrive three places higher, so 0x08 becomes 0x40. The upper three bits have
    // no wire: 0xE0 gives nothing, and 0xFF gives 0x1F shifted, 0xF8.
    for (const Case& c : {Case{0x01, 0x08}, Case{0x02, 0x10}, Case{0x04, 0x20}, Case{0x08, 0x40}, Case{0x10, 0x80},
                          Case{0xE0, 0x00}, Case{0xFF, 0xF8}}) {
        for (int nFrom : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "data " << int(c.byData) << " from end " << nFrom);
            // The cable is kept for all rounds, so the far end's levels from an earlier round must
            // go before the driving end is expected to read low.
            cable.End(1 - nFrom).OnOutputsChanged(Drive(0x00));
            cable.End(nFrom).OnOutputsChanged(Drive(c.byData));
            EXPECT_EQ(cable.End(1 - nFrom).StatusPins(), c.byStatusPins);
            EXPECT_EQ(cable.End(nFrom).StatusPins(), 0x00);
        }
    }
}

TEST(CrossoverCableTest, EndThatNothingDrivesReadsLow)
{
    CrossoverCable cable;
    EXPECT_EQ(cable.End(0).StatusPins(), 0x00);
    EXPECT_EQ(cable.End(1).StatusPins(), 0x00);
}

TEST(CrossoverCableTest, PortsSeeBusyInvertedByTheirOwnHardware)
{
    platform::SimulatedMachine machine;
    CrossoverCable cable;
    machine.AddPort(0x378, platform::SimulatedPortKind::Spp).Attach(&cable.End(0));
    machine.AddPort(0x278, platform::SimulatedPortKind::Spp).Attach(&cable.End(1));
    machine.PortOut(0x378, 0x10);
    EXPECT_EQ(machine.PortIn(0x279) & 0xF8, 0x00) << "Busy high reads as 0";
    machine.PortOut(0x378, 0x08);
    // Data 0x08 raises pin 0x40, and the low Busy pin reads as 0x80, together 0xC0. The mask drops
    // the low three bits, which the cable does not carry.
    EXPECT_EQ(machine.PortIn(0x279) & 0xF8, 0xC0);
    machine.PortOut(0x37A, 0x00);
    EXPECT_EQ(machine.PortIn(0x279) & 0xF8, 0xC0) << "the control lines are not on the cable";
    machine.PortOut(0x278, 0x01);
    EXPECT_EQ(machine.PortIn(0x379) & 0xF8, 0x88);
}

class SharedCableTest : public testing::Test {
protected:
    ScratchDirectory m_directory;
    // Initialised from m_directory, which must therefore be declared before it.
    const std::string m_strPath = (m_directory / "cable").string();
};

TEST_F(SharedCableTest, TwoClaimsTakeTheTwoEndsOfOneCable)
{
    SharedCableEnd first(m_strPath);
    SharedCableEnd second(m_strPath);
    EXPECT_EQ(first.EndNumber(), 0);
    EXPECT_EQ(second.EndNumber(), 1);
    first.Device().OnOutputsChanged(Drive(0x08));
    EXPECT_EQ(second.Device().StatusPins(), 0x40);
    // 0x01 arrives as 0x08 and 0x10 as 0x80. These are bare pins, without the inversion of Busy
    // that a port adds.
    second.Device().OnOutputsChanged(Drive(0x11));
    EXPECT_EQ(first.Device().StatusPins(), 0x88);
}

TEST_F(SharedCableTest, ThirdClaimIsRefusedWhileBothHoldersLive)
{
    SharedCableEnd first(m_strPath);
    SharedCableEnd second(m_strPath);
    // Both ends are held by this process, so its id appears twice: a claim belongs to the object,
    // not to the process.
    const std::string strSelf = std::to_string(::getpid());
    EXPECT_EQ(RefusalOf(m_strPath),
              m_strPath + ": both ends of the cable are in use (processes " + strSelf + " and " + strSelf + ")");
}

TEST_F(SharedCableTest, ReleasedEndReadsLowAndCanBeClaimedAgain)
{
    SharedCableEnd first(m_strPath);
    {
        SharedCableEnd second(m_strPath);
        second.Device().OnOutputsChanged(Drive(0x1F));
        EXPECT_EQ(first.Device().StatusPins(), 0xF8);
    }
    EXPECT_EQ(first.Device().StatusPins(), 0x00);
    SharedCableEnd again(m_strPath);
    // End 0 is still held, so the new claim gets the released end 1.
    EXPECT_EQ(again.EndNumber(), 1);
}

TEST_F(SharedCableTest, EndOfAProcessThatDiedHoldingItIsFree)
{
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Dies holding end 0 with all its lines high, releasing nothing.
        auto* pEnd = new SharedCableEnd(m_strPath);
        pEnd->Device().OnOutputsChanged(Drive(0x1F));
        ::_exit(pEnd->EndNumber());
    }
    int nStatus = 0;
    // Waiting also reaps the child, so its process is really gone before the ends are claimed
    // again.
    ASSERT_EQ(::waitpid(child, &nStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_EQ(WEXITSTATUS(nStatus), 0);

    SharedCableEnd first(m_strPath);
    SharedCableEnd second(m_strPath);
    EXPECT_EQ(first.EndNumber(), 0);
    EXPECT_EQ(second.Device().StatusPins(), 0x00) << "the dead holder's levels went with it";
}

TEST_F(SharedCableTest, FileThatIsNoCableIsRefused)
{
    const std::filesystem::path path = m_strPath;
    // One file is too short, the other has the right size but foreign contents, so size alone must
    // not be enough.
    for (const Bytes& contents : {Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes(sizeof(simulator::CableLines), 0x55)}) {
        SCOPED_TRACE(contents.size());
        WriteFile(path, contents);
        EXPECT_EQ(RefusalOf(m_strPath), m_strPath + ": not a cross-over cable file");
        EXPECT_EQ(ReadFile(path), contents) << "the file is left alone";
    }
    EXPECT_THAT(RefusalOf((m_directory / "no-such-folder" / "cable").string()),
                HasSubstr(": No such file or directory"));
}
