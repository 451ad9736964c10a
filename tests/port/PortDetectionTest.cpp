/*
 * Checks how a port's type is worked out from its registers or from the kernel's list, and what
 * the tests leave behind in the chip. Simulated adapters cover whole classifications, while a
 * scripted bus holds the single ECP and EPP tests to their exact writes. The platform layer works
 * on one installed machine at a time, so a test that installs its own puts the fixture's back
 * before it ends.
 */
#include "PortTestSupport.h"

#include <algorithm>
#include <map>

using platform::SimulatedPortKind;

namespace {

// A bus whose registers the test scripts byte by byte: reads answer from
// a table (0xFF where nothing is set) and writes are recorded, so tests can
// give a register any behaviour the simulated adapters do not have.
class ScriptedBus : public platform::SimulatedMachine {
public:
    std::map<WORD, BYTE> m_reads;
    std::map<WORD, BYTE> m_readsAfterWrite;  // value a register reads once written
    std::vector<platform::PortAccess> m_writes;

    BYTE PortIn(WORD nAddress) override
    {
        auto it = m_reads.find(nAddress);
        return it == m_reads.end() ? 0xFF : it->second;
    }
    void PortOut(WORD nAddress, BYTE byValue) override
    {
        m_writes.push_back({true, nAddress, byValue});
        // The register then reads the scripted value whatever was written, and keeps doing so: a
        // later write that restores the old value does not bring it back. An address without a
        // script reads as before.
        auto it = m_readsAfterWrite.find(nAddress);
        if (it != m_readsAfterWrite.end())
            m_reads[nAddress] = it->second;
    }
    bool Wrote(WORD nAddress) const
    {
        return std::ranges::any_of(m_writes, [nAddress](const auto& w) { return w.nAddress == nAddress; });
    }
};

class ScriptedBusTest : public testing::Test {
protected:
    ScriptedBusTest() { platform::InstallMachine(&m_bus); }
    ~ScriptedBusTest() override { platform::InstallMachine(nullptr); }
    ScriptedBus m_bus;
};

}  // namespace

TEST_F(PortTest, ClassificationOfEachAdapter)
{
    struct Case {
        SimulatedPortKind kind;
        WORD nBase;
        int nType;
    };
    const Case cases[] = {
        {SimulatedPortKind::Spp, 0x378, PortTypeSPP},
        {SimulatedPortKind::Bidirectional, 0x378, PortTypePS2},
        {SimulatedPortKind::Epp, 0x378, PortTypeEPP},
        {SimulatedPortKind::Ecp, 0x278, PortTypeECP},
        // The EPP test never runs at 0x3BC.
        {SimulatedPortKind::Epp, 0x3BC, PortTypePS2},
    };
    for (const Case& c : cases) {
        platform::SimulatedMachine machine;
        platform::InstallMachine(&machine);
        machine.AddPort(c.nBase, c.kind);
        CParallelPortInfo info;
        EXPECT_TRUE(CTestPort::DetectPort(c.nBase, info));
        EXPECT_EQ(info.m_nType, c.nType) << "kind " << static_cast<int>(c.kind) << " at " << c.nBase;
        EXPECT_EQ(info.m_nBaseAddress, c.nBase);
        EXPECT_EQ(info.m_nECPMode, c.nType == PortTypeECP ? ECPModeSPP : ECPModeNone);
    }
    // The last row's machine is gone, so the fixture's own must be installed again for whatever
    // follows.
    platform::InstallMachine(&m_machine);
}

TEST_F(PortTest, StandardPortsAreLeftAsTheTestsWroteThem)
{
    platform::SimulatedPort& spp = m_machine.AddPort(0x378, SimulatedPortKind::Spp);
    platform::SimulatedPort& ps2 = m_machine.AddPort(0x278, SimulatedPortKind::Bidirectional);
    CParallelPortInfo info;
    CTestPort::DetectPort(0x378, info);
    // A standard port echoes 0x55, so the bidirectional test goes on to 0xAA and that stays in the
    // latch. The control value 0x0F is in pin levels and is stored as 0x04.
    EXPECT_EQ(spp.DataLatch(), 0xAA);
    EXPECT_EQ(spp.ControlLatch(), 0x0F ^ 0x0B);
    CTestPort::DetectPort(0x278, info);
    EXPECT_EQ(ps2.DataLatch(), 0x55) << "the bidirectional test stops after its first read-back";
    EXPECT_EQ(ps2.ControlLatch(), 0x0F ^ 0x0B);
}

TEST_F(ScriptedBusTest, NothingThereGivesZeroedInfo)
{
    CParallelPortInfo info;
    // Filled with values that must not survive, since detection clears the info when it finds
    // nothing.
    info.m_nBaseAddress = 0x1234;
    info.m_nType = PortTypeECP;
    info.m_nECPMode = 3;
    EXPECT_FALSE(CTestPort::DetectPort(0x378, info));
    EXPECT_EQ(info.m_nBaseAddress, 0);
    EXPECT_EQ(info.m_nType, PortTypeNone);
    EXPECT_EQ(info.m_nECPMode, ECPModeNone);
}

TEST_F(ScriptedBusTest, EcpModeComesFromTheRestoredRegister)
{
    // The mode is the top three bits of the register at base + 0x402: 0x15 gives 0, 0x35 gives 1
    // and 0xF5 gives 7, while 0xB5 gives 5 and comes out as ECPModeNone.
    struct Case {
        BYTE byEcr;
        int nMode;
    };
    for (const Case& c :
         {Case{0x15, ECPModeSPP}, Case{0x35, ECPModePS2}, Case{0xB5, ECPModeNone}, Case{0xF5, ECPModeConfig}}) {
        m_bus.m_reads = {{0x77A, c.byEcr}, {0x37A, 0x00}};  // control bit 1 reads 1 in pin levels
        // The test writes 0x34 and wants 0x35 back, as bit 0 is a read-only status bit.
        m_bus.m_readsAfterWrite = {{0x77A, 0x35}};
        m_bus.m_writes.clear();
        EXPECT_TRUE(CTestPort::IsECPPort(0x378));
        ASSERT_EQ(m_bus.m_writes.size(), 2u);
        EXPECT_EQ(m_bus.m_writes[0], (platform::PortAccess{true, 0x77A, 0x34}));
        EXPECT_EQ(m_bus.m_writes[1], (platform::PortAccess{true, 0x77A, c.byEcr}));
        // The bus still answers 0x35 after the restoring write, so the old value is put back by
        // hand before the mode is read.
        m_bus.m_reads[0x77A] = c.byEcr;
        EXPECT_EQ(CTestPort::ReadECPMode(0x378), c.nMode);
    }
}

TEST_F(ScriptedBusTest, EcrThatDoesNotEchoIsNotEcpButIsRestored)
{
    m_bus.m_reads = {{0x77A, 0x15}, {0x37A, 0x00}};
    // A register that simply returns the 0x34 written behaves like plain storage and is refused.
    m_bus.m_readsAfterWrite = {{0x77A, 0x34}};
    EXPECT_FALSE(CTestPort::IsECPPort(0x378));
    ASSERT_EQ(m_bus.m_writes.size(), 2u);
    EXPECT_EQ(m_bus.m_writes[1], (platform::PortAccess{true, 0x77A, 0x15}));
}

TEST_F(ScriptedBusTest, ControlBitStuckLowIsNotEcpAndLeavesTheEcrAlone)
{
    // Control bit 1 reads 0 in pin levels before and after 0x0F is written.
    m_bus.m_reads = {{0x77A, 0x15}, {0x37A, 0x02}};
    EXPECT_FALSE(CTestPort::IsECPPort(0x378));
    EXPECT_TRUE(m_bus.Wrote(0x37A));
    // The control register is checked first; once it fails, the extended register must not be
    // written.
    EXPECT_FALSE(m_bus.Wrote(0x77A));
}

TEST_F(ScriptedBusTest, EppTestWritesBothPatternsAndClearsTheTimeout)
{
    // The register reads 0x55 whatever is written, so the first pattern echoes and the second does
    // not. Each pattern is followed by two rounds of 0x01 and 0x00 to the status register, which
    // clear the timeout.
    m_bus.m_reads = {{0x37B, 0x55}};
    EXPECT_FALSE(CTestPort::IsEPPPort(0x378)) << "0xAA does not echo";
    const std::vector<platform::PortAccess> expected = {
        {true, 0x37B, 0x55}, {true, 0x379, 0x01}, {true, 0x379, 0x00}, {true, 0x379, 0x01}, {true, 0x379, 0x00},
        {true, 0x37B, 0xAA}, {true, 0x379, 0x01}, {true, 0x379, 0x00}, {true, 0x379, 0x01}, {true, 0x379, 0x00},
    };
    EXPECT_EQ(m_bus.m_writes, expected);
}

TEST_F(PortTest, EcpModeIsSetInTheRegisterAndTheTable)
{
    MakeDevices(1);
    platform::SimulatedPort& ecp = m_machine.AddPort(0x378, SimulatedPortKind::Ecp);
    CParallelPort port;
    port.Open(1);
    struct Case {
        int nMode;
        BYTE byWritten;
    };
    for (const Case& c : {Case{ECPModeSPP, 0x15}, Case{ECPModeConfig, 0xF5}, Case{ECPModeECP, 0x75}}) {
        // Each row starts from 0x75, so the result shows that the top three bits change and the
        // low five, 0x15, are kept: mode 7 gives 0xF5.
        ecp.SetEcr(0x75);
        port.SetECPMode(c.nMode);
        EXPECT_EQ(ecp.Ecr(), c.byWritten);
        EXPECT_EQ(port.GetPortInfo().m_nECPMode, c.nMode);
        EXPECT_EQ(port.GetECPMode(), c.nMode);
    }
}

// A machine whose kernel names each port's base and lists its modes (as
// /proc/sys/dev/parport/parportN/modes does) has its ports classified from
// the list: neither finding them nor opening one writes to a register, so a
// cable on the port sees no test pattern.
TEST_F(PortTest, PortsTheKernelListsAreClassifiedWithoutAWrite)
{
    struct Case {
        SimulatedPortKind kind;
        int nType;
    };
    const Case cases[] = {
        {SimulatedPortKind::Spp, PortTypeSPP},
        {SimulatedPortKind::Bidirectional, PortTypePS2},
        {SimulatedPortKind::Epp, PortTypeEPP},
        {SimulatedPortKind::Ecp, PortTypeECP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        platform::SimulatedMachine machine;
        platform::InstallMachine(&machine);
        machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        machine.SetLptBase(1, 0xd010);
        machine.AddPort(0xd010, c.kind);
        // Switched on before the port is built, so that set-up is recorded as well as Open().
        machine.RecordAccesses(true);
        {
            CParallelPort port;
            port.Open(1);
            EXPECT_EQ(port.GetPortInfo().m_nType, c.nType);
            EXPECT_EQ(port.GetPortInfo().m_nBaseAddress, 0xd010);
        }
        // Read after the port is destroyed, which brings its destructor into the check. Register
        // reads are allowed.
        const std::vector<platform::PortAccess> accesses = machine.Accesses();
        EXPECT_TRUE(std::ranges::none_of(accesses, [](const platform::PortAccess& access) { return access.bWrite; }));
    }
    platform::InstallMachine(&m_machine);
}
