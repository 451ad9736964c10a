// The USBasp's serial clock against a simulated chip that checks every SCK
// phase against its own clock: the default reaches a factory-new chip, a
// clock too fast for it gets one slower try, and firmware without the
// clock request is named when its own clock is too fast.
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "ProgrammerChoice.h"
#include "SimulatedUsbasp.h"

#include <memory>

using simulator::SimulatedUsbasp;

namespace {

class UsbaspSckTest : public testing::Test {
protected:
    explicit UsbaspSckTest(simulator::UsbaspFirmware firmware = {})
        : m_device([this] { return m_machine.Microseconds(); }, *FindPartByName("ATtiny2313")),
          m_stick(m_machine, m_device, std::move(firmware))
    {
        m_device.SetEnforceSckTiming(true);
        m_machine.UsbPorts().Plug(m_stick);
        CProgrammerChoice choice;
        choice.kind = ProgrammerKind::Usbasp;
        choice.strPort = "usb";
        m_pConnection = OpenProgrammer(choice);
    }

    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    SimulatedUsbasp m_stick;
    std::unique_ptr<CConnection> m_pConnection;
    CRecordingSink m_sink;
};

TEST_F(UsbaspSckTest, DefaultClockReachesAFactoryNewChipAtOnce)
{
    CChipSession session(m_pConnection->Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(m_stick.SckHz(), 187500u);
    EXPECT_EQ(m_stick.Requests(SimulatedUsbasp::EnableProg), 1);
    // 2 cycles of the chip's 1 MHz.
    EXPECT_GE(*m_device.ShortestSckHighNs(), 2000u);
}

TEST_F(UsbaspSckTest, ClockTooFastForTheChipIsSteppedDown)
{
    m_pConnection->Programmer().SetSckLimit(500000);
    CChipSession session(m_pConnection->Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    // The first try, the restart whose signature tells no part without
    // the echo, and the try at a quarter of the rate that reaches it.
    EXPECT_EQ(m_stick.Requests(SimulatedUsbasp::EnableProg), 3);
    EXPECT_EQ(session.Clock().nReachedHz, 93750u);
    EXPECT_LE(m_stick.SckHz(), 93750u);
}

class UsbaspOldFirmwareTest : public UsbaspSckTest {
protected:
    UsbaspOldFirmwareTest() : UsbaspSckTest(OldFirmware()) {}
    static simulator::UsbaspFirmware OldFirmware()
    {
        simulator::UsbaspFirmware firmware;
        firmware.bSckRequest = false;
        return firmware;
    }
};

TEST_F(UsbaspOldFirmwareTest, FirmwareWithoutTheClockRequestIsNamed)
{
    CChipSession session(m_pConnection->Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_THAT(session.NotRespondingReason(), testing::HasSubstr("firmware is from before 2009"));
    EXPECT_THAT(session.NotRespondingReason(), testing::HasSubstr("slow-clock jumper"));
    EXPECT_EQ(m_stick.Requests(SimulatedUsbasp::SetIspSck), 1) << "asked once, then known";
}

}  // namespace
