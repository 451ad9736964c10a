/*
 * Checks how the parallel port class finds, opens and drives its ports on a simulated machine.
 * Constructing a port first counts the LPT devices, then probes 0x3BC, 0x378 and 0x278 until the
 * shared table has as many ports as there are devices; Open() looks a number up in that table and
 * claims the device. Devices and adapters therefore have to be in place before the port is
 * constructed. Several failures are checked both by the error code thrown and by the exact trace
 * lines.
 */
#include "PortTestSupport.h"

#include "Errors.h"

#include <sstream>

using platform::SimulatedMachine;
using platform::SimulatedPortKind;
using testing::ElementsAre;

namespace {

// Returns 0 when construction succeeds, and the port is gone again by then, so it does not stay
// behind as an instance.
DWORD ConstructionError()
{
    try {
        CParallelPort port;
    } catch (const CParallelException& e) {
        return e.m_dwError;
    }
    return 0;
}

}  // namespace

TEST_F(PortTest, NoLptDeviceAbortsWithDevNotExist)
{
    // An adapter is there, but without an LPT device set-up gives up regardless.
    m_machine.AddPort(0x378, SimulatedPortKind::Spp);
    EXPECT_EQ(ConstructionError(), platform::ERROR_DEV_NOT_EXIST);
    EXPECT_THAT(m_machine.TraceLines(), ElementsAre("No parallel ports are available to Win32, aborting !!\n",
                                                    ThrowLine(platform::ERROR_DEV_NOT_EXIST)));
}

TEST_F(PortTest, FailedSetUpRunsAgainAtTheNextConstruction)
{
    m_machine.AddPort(0x378, SimulatedPortKind::Spp);
    EXPECT_NE(ConstructionError(), 0u);
    // A constructor that throws gets no destructor call, so the count must not keep the failed
    // instance; at 0 the next construction runs set-up again.
    EXPECT_EQ(CTestPort::s_nInstanceCount, 0);

    MakeDevices(1);
    CParallelPort port;
    EXPECT_THAT(TableBases(), ElementsAre(0x378));
}

TEST_F(PortTest, ProbesStopWhenTheTableHoldsAsManyPortsAsDevices)
{
    MakeDevices(1);
    m_machine.AddPort(0x378, SimulatedPortKind::Spp);
    m_machine.AddPort(0x278, SimulatedPortKind::Spp);
    m_machine.RecordAccesses(true);
    CParallelPort port;
    EXPECT_THAT(TableBases(), ElementsAre(0x378));
    // Probing 0x3BC touches its control register at 0x3BE. Nothing answers, so the table is still
    // empty and 0x378 is tried; that port fills the one place there is.
    EXPECT_TRUE(Touched(0x3BC + 2));
    EXPECT_FALSE(Touched(0x278)) << "the third probe must be skipped";
    EXPECT_EQ(m_machine.OpenDeviceCount(), 0) << "set-up closes the devices it counted";
}

TEST_F(PortTest, PortAt3BCIsAlwaysLpt1)
{
    MakeDevices(1);
    m_machine.AddPort(0x3BC, SimulatedPortKind::Spp);
    m_machine.AddPort(0x378, SimulatedPortKind::Ecp);
    CParallelPort port;
    EXPECT_THAT(TableBases(), ElementsAre(0x3BC));
}

TEST_F(PortTest, AllThreeAddressesInProbeOrder)
{
    MakeDevices(3);
    // Added in the reverse of the probe order, so the expected table cannot come from the order of
    // adding.
    m_machine.AddPort(0x278, SimulatedPortKind::Spp);
    m_machine.AddPort(0x378, SimulatedPortKind::Ecp);
    m_machine.AddPort(0x3BC, SimulatedPortKind::Bidirectional);
    CParallelPort port;
    EXPECT_THAT(TableBases(), ElementsAre(0x3BC, 0x378, 0x278));
    EXPECT_EQ(CParallelPort::GetPorts()[0].m_nType, PortTypePS2);
    EXPECT_EQ(CParallelPort::GetPorts()[1].m_nType, PortTypeECP);
    EXPECT_EQ(CParallelPort::GetPorts()[2].m_nType, PortTypeSPP);
}

TEST_F(PortTest, NoAddressAnswersThenEveryOpenFailsWithFileNotFound)
{
    MakeDevices(2);
    // Devices without adapters do not make construction throw; the table is left empty and the
    // failure comes at Open().
    CParallelPort port;
    EXPECT_TRUE(CParallelPort::GetPorts().empty());
    EXPECT_THAT(m_machine.TraceLines(), ElementsAre("Could not detect any parallel ports on this machine\n"));
    m_machine.ClearTrace();
    try {
        port.Open(1);
        FAIL() << "Open must throw";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_FILE_NOT_FOUND);
    }
    EXPECT_THAT(m_machine.TraceLines(),
                ElementsAre("Could not find the parallel port, LPT1\n", ThrowLine(platform::ERROR_FILE_NOT_FOUND)));
}

// Three devices but two adapters, which gives LPT1 at 0x378, LPT2 at 0x278 and an LPT3 past the
// end of the table. The port is built last because set-up reads the machine at construction, and
// the trace is cleared so that tests see just their own lines.
class OpenTest : public PortTest {
protected:
    OpenTest()
    {
        MakeDevices(3);
        m_machine.AddPort(0x378, SimulatedPortKind::Ecp);
        m_machine.AddPort(0x278, SimulatedPortKind::Spp);
        m_pPort = std::make_unique<CParallelPort>();
        m_machine.ClearTrace();
    }

    std::unique_ptr<CParallelPort> m_pPort;
};

TEST_F(OpenTest, NumberPastTheTableThrowsAndStaysClosed)
{
    try {
        m_pPort->Open(3);
        FAIL() << "Open(3) must throw";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_FILE_NOT_FOUND);
    }
    EXPECT_FALSE(m_pPort->IsOpen());
    EXPECT_EQ(m_machine.TraceLines().front(), "Could not find the parallel port, LPT3\n");
}

TEST_F(OpenTest, OpenClaimsTheDeviceAndReopeningSucceeds)
{
    m_pPort->Open(2);
    EXPECT_TRUE(m_pPort->IsOpen());
    EXPECT_EQ(m_pPort->GetPortInfo().m_nBaseAddress, 0x278);
    EXPECT_EQ(m_machine.OpenDeviceCount(), 1);
    // Reopening must give up the old claim, since a device that is held refuses a second one; the
    // count stays at 1, also when the number changes.
    m_pPort->Open(2);
    EXPECT_TRUE(m_pPort->IsOpen());
    EXPECT_EQ(m_machine.OpenDeviceCount(), 1);
    m_pPort->Open(1);
    EXPECT_EQ(m_pPort->GetPortInfo().m_nBaseAddress, 0x378);
    EXPECT_EQ(m_machine.OpenDeviceCount(), 1);
}

TEST_F(OpenTest, PortsAreDescribedByNumberAndBase)
{
    EXPECT_EQ(CParallelPort::DescribePort(1), "LPT1 at 0x378");
    EXPECT_EQ(CParallelPort::DescribePort(2), "LPT2 at 0x278");
    EXPECT_EQ(CParallelPort::DescribePort(3), "");
}

TEST_F(OpenTest, DeviceHeldElsewhereIsReportedBusy)
{
    // Claims belong to the object, not the process, so a second port in the same test can hold the
    // device against the first.
    CParallelPort other;
    other.Open(1);
    try {
        m_pPort->Open(1);
        FAIL() << "the second claim must fail";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_GEN_FAILURE);
        EXPECT_EQ(e.GetErrorMessage(), "Device or resource busy");
    }
    EXPECT_FALSE(m_pPort->IsOpen());
    EXPECT_THAT(m_machine.TraceLines(),
                ElementsAre("Failed to open parallel port, LPT1\n", ThrowLine(platform::ERROR_GEN_FAILURE)));
}

TEST_F(OpenTest, CloseIsQuietAndDestructionReleasesTheClaim)
{
    m_pPort->Close();
    EXPECT_TRUE(m_machine.TraceLines().empty());
    m_pPort->Open(1);
    // Destroyed without Close(), so the destructor has to release the device.
    m_pPort.reset();
    EXPECT_EQ(m_machine.OpenDeviceCount(), 0);
}

TEST_F(OpenTest, RegisterOperationsSpeakPinLevels)
{
    m_pPort->Open(1);
    m_machine.RecordAccesses(true);
    m_pPort->WriteControl(0x00);
    m_pPort->WriteData(0x5A);
    // Bits 0, 1 and 3 of the control register are inverted on the connector, so pin levels of 0x00
    // are stored as 0x0B. Data goes through unchanged.
    EXPECT_EQ(m_machine.PortAt(0x378)->ControlLatch(), 0x0B);
    EXPECT_EQ(m_machine.PortAt(0x378)->DataLatch(), 0x5A);

    m_machine.PortOut(0x37A, 0x3C);
    // 0x3C in the register is 0x37 in pin levels.
    EXPECT_EQ(m_pPort->ReadControl(), 0x3C ^ 0x0B);
    EXPECT_EQ(m_pPort->ReadData(), 0x5A);
    // Nothing on the cable: status pins high, register bit 7 inverted.
    const BYTE byRegister = m_machine.PortIn(0x379);
    EXPECT_EQ(m_pPort->ReadStatus(), byRegister ^ 0x80);
    EXPECT_EQ(m_pPort->ReadStatus() & 0xF8, 0xF8);
}

TEST(PortAvailabilityTest, DeniedAndBusyCountAsPresent)
{
    struct Case {
        SimulatedMachine::LptDevice state;
        BOOL bAvailable;
    };
    for (const Case& c :
         {Case{SimulatedMachine::LptDevice::Available, TRUE}, Case{SimulatedMachine::LptDevice::Busy, TRUE},
          Case{SimulatedMachine::LptDevice::Denied, TRUE}, Case{SimulatedMachine::LptDevice::Absent, FALSE}}) {
        SimulatedMachine machine;
        platform::InstallMachine(&machine);
        machine.SetLptDevice(2, c.state);
        EXPECT_EQ(CParallelPort::IsPortAvailable(2), c.bAvailable);
        // Asking about a device must not leave it open.
        EXPECT_EQ(machine.OpenDeviceCount(), 0);
        platform::InstallMachine(nullptr);
    }
}

TEST(ParallelExceptionTest, ErrorMessageIsTruncatedOrEmpty)
{
    char szText[10];
    UINT nHelp = 99;
    EXPECT_TRUE(CParallelException(platform::ERROR_FILE_NOT_FOUND).GetErrorMessage(szText, sizeof szText, &nHelp));
    // Ten bytes hold nine characters and the terminating null.
    EXPECT_STREQ(szText, "No such f");
    EXPECT_EQ(nHelp, 0u);

    // A non-empty start shows that the buffer is cleared when the code has no text.
    szText[0] = 'x';
    EXPECT_FALSE(CParallelException(100000).GetErrorMessage(szText, sizeof szText));
    EXPECT_STREQ(szText, "");
    EXPECT_EQ(CParallelException(100000).GetErrorMessage(), "");
}

TEST_F(PortTest, ThrowTakesTheLastErrorOnlyForCodeZero)
{
    platform::SetLastError(platform::ERROR_ACCESS_DENIED);
    try {
        CTestPort::ThrowParallelException(0);
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_ACCESS_DENIED);
    }
    try {
        CTestPort::ThrowParallelException(55);
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, 55u);
    }
    // Also proves that both calls threw, since the try blocks would pass quietly if they returned.
    EXPECT_THAT(m_machine.TraceLines(), ElementsAre(ThrowLine(platform::ERROR_ACCESS_DENIED), ThrowLine(55)));
}

TEST_F(PortTest, RuntimeClassesAndDumps)
{
    MakeDevices(1);
    CParallelPort port;
    EXPECT_STREQ(port.GetRuntimeClass()->m_lpszClassName, "CParallelPort");
    EXPECT_TRUE(port.IsKindOf(RUNTIME_CLASS(CObject)));
    std::ostringstream portDump;
    CDumpContext portContext(portDump);
    port.Dump(portContext);
    EXPECT_TRUE(portDump.str().starts_with("a CParallelPort at $"));
    // A port that was not opened holds the all-ones handle. The object's address varies, so just
    // the start and end of the dump are compared.
    EXPECT_TRUE(portDump.str().ends_with("\nm_hPort = $FFFFFFFFFFFFFFFF\n")) << portDump.str();

    const CParallelException exception(55);
    EXPECT_TRUE(exception.IsKindOf(RUNTIME_CLASS(CException)));
    std::ostringstream exceptionDump;
    CDumpContext exceptionContext(exceptionDump);
    exception.Dump(exceptionContext);
    EXPECT_TRUE(exceptionDump.str().starts_with("a CParallelException at $"));
    EXPECT_TRUE(exceptionDump.str().ends_with("\nm_dwError = 55")) << exceptionDump.str();
}
