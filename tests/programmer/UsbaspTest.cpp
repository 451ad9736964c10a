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
    // the echo, the try at a quarter of the rate that reaches it, and the
    // one at the rate the chip's clock allows, connected again for it.
    EXPECT_EQ(m_stick.Requests(SimulatedUsbasp::EnableProg), 4);
    EXPECT_EQ(session.Clock().nReachedHz, 93750u);
    EXPECT_EQ(m_stick.ConnectedSckHz(), 187500u);
    EXPECT_TRUE(session.StillAnswering());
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

// Old firmware that answers the request it does not know with no data,
// rather than a stall, is old firmware all the same.
class UsbaspSilentOldFirmwareTest : public UsbaspSckTest {
protected:
    UsbaspSilentOldFirmwareTest() : UsbaspSckTest(SilentOldFirmware()) {}
    static simulator::UsbaspFirmware SilentOldFirmware()
    {
        simulator::UsbaspFirmware firmware;
        firmware.bSckRequest = false;
        firmware.bUnknownGivesNoData = true;
        return firmware;
    }
};

TEST_F(UsbaspSilentOldFirmwareTest, FirmwareThatAnswersTheClockRequestWithNothingIsNamed)
{
    CChipSession session(m_pConnection->Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_THAT(session.NotRespondingReason(), testing::HasSubstr("firmware is from before 2009"));
    EXPECT_EQ(m_stick.Requests(SimulatedUsbasp::SetIspSck), 1) << "asked once, then known";
}

// A chip whose clock allows a faster SCK: the stick takes a new rate at
// CONNECT only, so the session connects again at it, and the rate told is
// the rate the chip is clocked at.
TEST(UsbaspFastChipTest, TheRateToldIsTheRateTheStickClocksAt)
{
    CInstalledMachine machine;
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); }, *FindPartByName("ATmega328P"));
    device.SetSckClock([&machine] { return machine.Nanoseconds(); });
    device.SetEnforceSckTiming(true);
    simulator::ChipMemory::Fuses fuses = device.Fuses();
    fuses[static_cast<std::size_t>(FuseByte::Low)] |= 0x80;  // CKDIV8 unprogrammed: 8 MHz
    device.SetFuses(fuses);
    SimulatedUsbasp stick(machine, device);
    machine.UsbPorts().Plug(stick);
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Usbasp;
    choice.strPort = "usb";
    const std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
    CRecordingSink sink;
    CChipSession session(pConnection->Programmer(), sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(session.Clock().nChipHz, 8000000u);
    EXPECT_EQ(session.Clock().nSckHz, 1500000u);
    EXPECT_EQ(stick.ConnectedSckHz(), 1500000u) << "connected again at the new rate";
    EXPECT_EQ(pConnection->Programmer().SckHz(), 1500000u);
    EXPECT_FALSE(session.Clock().bSteppedBack);
    EXPECT_TRUE(session.StillAnswering()) << "in step at the new rate";
}

// A stick whose slow-clock jumper is closed runs about 8 kHz whatever is
// asked: the session says so, and the rate told is that one.
class UsbaspSlowJumperTest : public UsbaspSckTest {
protected:
    UsbaspSlowJumperTest() : UsbaspSckTest(Jumpered()) {}
    static simulator::UsbaspFirmware Jumpered()
    {
        simulator::UsbaspFirmware firmware;
        firmware.bSlowJumper = true;
        return firmware;
    }
};

TEST_F(UsbaspSlowJumperTest, AClosedSlowClockJumperIsToldAndItsRateShown)
{
    CChipSession session(m_pConnection->Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(m_stick.ConnectedSckHz(), 8000u);
    EXPECT_EQ(m_pConnection->Programmer().SckHz(), 8000u);
    EXPECT_THAT(m_pConnection->Programmer().ClockNote(), testing::HasSubstr("slow-clock jumper is closed"));
}

TEST_F(UsbaspSckTest, AStickClockingAsAskedIsNotTakenForAJumperedOne)
{
    CChipSession session(m_pConnection->Programmer(), m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(m_pConnection->Programmer().ClockNote(), "");
    EXPECT_EQ(m_pConnection->Programmer().SckHz(), 187500u);
}

}  // namespace
