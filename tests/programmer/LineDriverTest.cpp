// The line level of the link on any cable: pins and inversions as the
// connector sees them, the short bit's port traffic, its clock paced in
// the machine's time, the RESET-pulse resynchronisation and what
// Programming Enable says when it gets no echo.
#include "CoreTestBench.h"
#include "LineDriver.h"

using testing::ElementsAreArray;

namespace {

class LineDriverTest : public CoreTestBench {
protected:
    // The connector's output pins, 1 to 17, as the port drives them.
    bool PinHigh(int nPin)
    {
        const CableLine line = LineOfPin(nPin);
        return (Pins(line.reg) & line.byMask) != 0;
    }
};

// A cable's connector pins for a status input held at one level, the rest
// floating.
class StatusPinCable : public platform::CableDevice {
public:
    StatusPinCable(int nPin, bool bHigh) : m_nPin(nPin), m_bHigh(bHigh) {}
    void OnOutputsChanged(const platform::ConnectorOutputs& /*outputs*/) override {}
    BYTE StatusPins() override
    {
        const BYTE byMask = LineOfPin(m_nPin).byMask;
        return static_cast<BYTE>(m_bHigh ? platform::kStatusPinsFloating : platform::kStatusPinsFloating & ~byMask);
    }

private:
    int m_nPin;
    bool m_bHigh;
};

struct PinCase {
    const char* pszName;
    const char* pszPins;
};

class CablePinsTest : public LineDriverTest, public testing::WithParamInterface<PinCase> {};

TEST_P(CablePinsTest, EachLineReachesItsPinThroughTheCablesInverter)
{
    CableInfo cable;
    ASSERT_EQ(ParseCablePins(GetParam().pszPins, cable), "");
    for (bool bShadowed : {false, true}) {
        CLineDriver lines(m_port, cable);
        lines.SetShadowed(bShadowed);
        for (bool bHigh : {true, false, true}) {
            lines.SetReset(bHigh);
            lines.SetSck(!bHigh);
            lines.SetMosi(bHigh);
            EXPECT_EQ(PinHigh(cable.reset.nPin), bHigh != cable.reset.bInverted);
            EXPECT_EQ(PinHigh(cable.sck.nPin), !bHigh != cable.sck.bInverted);
            EXPECT_EQ(PinHigh(cable.mosi.nPin), bHigh != cable.mosi.bInverted);
            lines.SetBuffer(bHigh);
            lines.SetPower(bHigh);
            for (const CablePin& pin : cable.buffer)
                EXPECT_EQ(PinHigh(pin.nPin), !bHigh != pin.bInverted) << "buff " << pin.nPin;
            for (const CablePin& pin : cable.power)
                EXPECT_EQ(PinHigh(pin.nPin), bHigh != pin.bInverted) << "vcc " << pin.nPin;
        }
        lines.ResetAndSckLow();
        EXPECT_EQ(PinHigh(cable.reset.nPin), cable.reset.bInverted);
        EXPECT_EQ(PinHigh(cable.sck.nPin), cable.sck.bInverted);
        for (bool bLevel : {true, false}) {
            StatusPinCable status(cable.miso.nPin, bLevel);
            m_machine.PortAt(kLpt1)->Attach(&status);
            EXPECT_EQ(lines.ReadMiso(), bLevel != cable.miso.bInverted);
        }
        m_machine.PortAt(kLpt1)->Attach(&m_device);
    }
}

// The port's own inverted pins on both sides: Strobe, Auto-feed and
// Select-in out, Busy in; and a cable inverter on top of them.
INSTANTIATE_TEST_SUITE_P(Pins, CablePinsTest,
                         testing::Values(PinCase{"ControlPins", "reset=17,sck=14,mosi=1,miso=11,buff=16"},
                                         PinCase{"Inverted", "reset=~17,sck=~1,mosi=~14,miso=~11,vcc=~16,3"},
                                         PinCase{"DataPins", "reset=9,sck=6,mosi=7,miso=13,buff=4,~5,vcc=2,3"},
                                         PinCase{"ErrorPin", "reset=3,sck=2,mosi=8,miso=15"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(LineDriverTest, ShortBitTakesThreeAccessesAndMosiOnlyWhenItChanges)
{
    m_link.SetBitMode(CProgrammingLink::BitMode::Short);
    m_link.PowerUp();
    ASSERT_EQ(m_link.ProgrammingEnable(), 1);
    const BYTE byOut[4] = {0x20, 0x00, 0x03, 0x00};
    int nMosiChanges = 0;
    bool bMosi = false;
    for (BYTE by : byOut) {
        for (int nBit = 7; nBit >= 0; --nBit) {
            const bool bBit = ((by >> nBit) & 1) != 0;
            nMosiChanges += bBit != bMosi ? 1 : 0;
            bMosi = bBit;
        }
    }
    StartRecording();
    BYTE byIn[4];
    m_link.SendInstruction(byOut, byIn);

    int nReads = 0;
    int nWrites = 0;
    for (const platform::PortAccess& access : m_machine.Accesses()) {
        if (access.bWrite)
            ++nWrites;
        else
            EXPECT_EQ(access.nAddress, kLpt1 + OffsetOf(CableRegister::Status)) << "no register read back";
        nReads += access.bWrite ? 0 : 1;
    }
    EXPECT_EQ(nReads, kBitsPerInstruction);
    EXPECT_EQ(nWrites, 2 * kBitsPerInstruction + nMosiChanges);
    EXPECT_EQ(m_device.SeenCount(simulator::Instruction::ReadFlash), 1);
    EXPECT_EQ(byIn[3], m_device.Flash()[6]);
}

// The SCK level the chip saw, on the machine's microsecond clock.
class SckTimes : public platform::CableDevice {
public:
    SckTimes(platform::CableDevice& device, platform::SimulatedMachine& machine) : m_device(device), m_machine(machine)
    {
    }
    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        const bool bSck = PinsOf(outputs).High(kProgrammingCable.sck);
        if (bSck != m_bSck)
            m_edges.push_back(m_machine.Microseconds());
        m_bSck = bSck;
        m_device.OnOutputsChanged(outputs);
    }
    BYTE StatusPins() override { return m_device.StatusPins(); }

    std::vector<std::uint64_t> m_edges;

private:
    platform::CableDevice& m_device;
    platform::SimulatedMachine& m_machine;
    bool m_bSck = false;
};

class PacedClockTest : public LineDriverTest, public testing::WithParamInterface<DWORD> {};

TEST_P(PacedClockTest, NoPhaseIsShorterThanAsked)
{
    SckTimes times(m_device, m_machine);
    m_machine.PortAt(kLpt1)->Attach(&times);
    m_link.SetBitMode(CProgrammingLink::BitMode::Short);
    m_link.SetSckPhaseNs(GetParam() * 1000);
    m_link.PowerUp();
    times.m_edges.clear();
    ASSERT_EQ(m_link.ProgrammingEnable(), 1);
    const BYTE byOut[4] = {0x30, 0x00, 0x01, 0x00};
    BYTE byIn[4];
    m_link.SendInstruction(byOut, byIn);
    EXPECT_EQ(byIn[3], 0x91);

    ASSERT_EQ(times.m_edges.size(), 4u * kBitsPerInstruction);
    for (size_t n = 1; n < times.m_edges.size(); ++n)
        EXPECT_GE(times.m_edges[n] - times.m_edges[n - 1], GetParam()) << "phase " << n;
}

INSTANTIATE_TEST_SUITE_P(Phases, PacedClockTest, testing::Values(1u, 2u, 4u, 50u));

TEST_F(LineDriverTest, ChipThatLostAPulseAndAnswersNothingGetsAResetPulseNotAShift)
{
    simulator::Faults faults;
    faults.bEchoEveryOtherTime = true;
    m_device.SetFaults(faults);
    m_link.PowerUp();
    StartRecording();
    EXPECT_EQ(m_link.Enable(), CProgrammingLink::EnableResult::Echoed);

    // Two whole frames and nothing between them: MISO never moved, so RESET
    // restarted the chip's framing instead of a stray clock pulse.
    EXPECT_EQ(Lines().clockedBits, EnableAttemptBits(2, false));
    EXPECT_TRUE(m_device.ProgrammingEnabled());
    ASSERT_EQ(m_machine.Sleeps().size(), 1u);
    EXPECT_GE(m_machine.Sleeps()[0], 20u) << "the chip's reset wait";
}

// MISO wired to MOSI: it moves with every bit, but never gives the echo.
class LoopbackCable : public platform::CableDevice {
public:
    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        m_bMosi = PinsOf(outputs).High(kProgrammingCable.mosi);
    }
    BYTE StatusPins() override { return SetLine(platform::kStatusPinsFloating, kProgrammingCable.miso, m_bMosi); }

private:
    bool m_bMosi = false;
};

struct SilenceCase {
    const char* pszName;
    int nMiso;  // -1: MISO follows MOSI; 0, 1: held at that level
    CProgrammingLink::EnableResult result;
    int nAttempts;
    const char* pszSays;
};

class EnableResultTest : public LineDriverTest, public testing::WithParamInterface<SilenceCase> {};

TEST_P(EnableResultTest, SaysWhatMisoDidAndStopsWhenNothingDrivesIt)
{
    const SilenceCase test = GetParam();
    LoopbackCable loopback;
    FixedMisoCable fixed(test.nMiso == 1);
    m_machine.PortAt(kLpt1)->Attach(test.nMiso < 0 ? static_cast<platform::CableDevice*>(&loopback) : &fixed);
    m_link.PowerUp();
    StartRecording();
    EXPECT_EQ(m_link.Enable(), test.result);
    EXPECT_EQ(m_link.LastEnable(), test.result);

    // After the first attempt the stepped frame, each behind a RESET pulse
    // and its wait: no answer shows the echo arriving late, so no SCK pulse
    // shifts a chip that may be in step.
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(EnableAttemptBits(test.nAttempts, false)));
    EXPECT_EQ(m_machine.Sleeps().size(), static_cast<size_t>(test.nAttempts - 1));

    const std::string strMessage = NotRespondingMessage(test.result, *FindCable("stk200"));
    EXPECT_TRUE(strMessage.starts_with("Device not responding\n")) << strMessage;
    EXPECT_NE(strMessage.find("\"stk200\""), std::string::npos) << strMessage;
    EXPECT_NE(strMessage.find(test.pszSays), std::string::npos) << strMessage;
}

INSTANTIATE_TEST_SUITE_P(
    Miso, EnableResultTest,
    testing::Values(SilenceCase{"StuckHigh", 1, CProgrammingLink::EnableResult::MisoUndriven, 2, "MISO stayed high"},
                    SilenceCase{"StuckLow", 0, CProgrammingLink::EnableResult::MisoStuckLow, 2, "MISO stayed low"},
                    SilenceCase{"OutOfStep", -1, CProgrammingLink::EnableResult::OutOfStep,
                                1 + CProgrammingLink::kResetRetries, "never in step"}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
