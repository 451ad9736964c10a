// quorix-cli in-process on the simulated PC with two of each STK500
// version 2 programmer, each with a chip of its own: a gang run programs
// every one named, the AVRISP mkII units named by the last digits of their
// serial numbers, the serial ones by their ports.
#include "CliSessionFixture.h"
#include "SimulatedAvrispMk2.h"
#include "SimulatedStk500v2Serial.h"

#include <algorithm>

using testing::HasSubstr;

namespace {

// Adds four programmers to the base fixture's machine. The base device stays on LPT1's cable and
// takes no part, since these tests name a programmer on every command line.
class CliStk500v2Test : public CliSessionTest {
protected:
    // m_chips is declared ahead of the programmers, so the chips exist when each programmer is
    // given its own; keep that order. The tests look at these same elements to see what a
    // programmer did.
    CliStk500v2Test()
        : m_chips{Chip("ATtiny2313"), Chip("ATmega328P"), Chip("ATtiny85"), Chip("ATmega168PA")},
          m_mk2A(m_machine, m_chips[0], "000200012345"),
          m_mk2B(m_machine, m_chips[1], "000200067890"),
          m_serialA(m_machine, m_chips[2]),
          m_serialB(m_machine, m_chips[3])
    {
        m_machine.UsbPorts().Plug(m_mk2A);
        m_machine.UsbPorts().Plug(m_mk2B);
        m_machine.SerialBus().Add("/dev/ttyACM1", platform::SimulatedSerialPorts::State::Available, &m_serialA);
        m_machine.SerialBus().Add("/dev/ttyUSB3", platform::SimulatedSerialPorts::State::Available, &m_serialB);
        for (simulator::TargetDevice& chip : m_chips)
            chip.SetEnforceSckTiming(true);
    }

    // Called while m_chips is still being built, so it may use only the base class's members,
    // which are ready by then. The name has to be one that FindChipByName knows, as its result is
    // dereferenced unchecked.
    simulator::TargetDevice Chip(const char* pszPart)
    {
        return simulator::TargetDevice([this] { return m_machine.Microseconds(); },
                                       *simulator::FindChipByName(pszPart));
    }

    // Compares only as many bytes as the file has, because the four parts differ in flash size.
    static bool HoldsBlink(const simulator::TargetDevice& chip)
    {
        const std::vector<BYTE> expected = ReadBinary(Fixture("blink.bin"));
        return std::equal(expected.begin(), expected.end(), chip.Flash().begin());
    }

    std::array<simulator::TargetDevice, 4> m_chips;
    simulator::SimulatedAvrispMk2 m_mk2A;
    simulator::SimulatedAvrispMk2 m_mk2B;
    simulator::SimulatedStk500v2Serial m_serialA;
    simulator::SimulatedStk500v2Serial m_serialB;
};

TEST_F(CliStk500v2Test, GangRunProgramsTheChipOfEveryProgrammerNamed)
{
    const std::string strHex = Fixture("blink.hex").string();
    // The digits match the ends of the serial numbers: 2345 ends 000200012345 and 7890 ends
    // 000200067890.
    const RunResult usb = Run({"--programmer", "avrispmkii", "--port", "usb:2345,usb:7890", "auto", strHex});
    EXPECT_EQ(usb.nExit, kExitDone) << usb.strErr;
    EXPECT_THAT(usb.strOut, HasSubstr("usb:2345: Erased, blank checked, programmed and verified"));
    EXPECT_THAT(usb.strOut, HasSubstr("usb:7890: Erased, blank checked, programmed and verified"));
    const RunResult serial = Run({"--programmer", "stk500v2", "--port", "/dev/ttyACM1,/dev/ttyUSB3", "auto", strHex});
    EXPECT_EQ(serial.nExit, kExitDone) << serial.strErr;
    EXPECT_THAT(serial.strOut, HasSubstr("/dev/ttyUSB3: Erased, blank checked, programmed and verified"));
    // Checked after both runs, so it also shows that the second gang run left the first one's
    // chips alone.
    for (const simulator::TargetDevice& chip : m_chips)
        EXPECT_TRUE(HoldsBlink(chip)) << chip.Chip().pszName;
}

TEST_F(CliStk500v2Test, SeveralMk2UnitsNeedOneChosen)
{
    // No --port is given, so Run keeps the stored setting "usb", which has no digits and fits both
    // units. The run must stop before any erase reaches the first chip.
    const RunResult run = Run({"--programmer", "avrispmkii", "erase"}, {"usb", 1, 1});
    EXPECT_EQ(run.nExit, kExitPort);
    EXPECT_THAT(run.strErr, HasSubstr("2 AVRISP mkII units match usb"));
    EXPECT_THAT(run.strErr, HasSubstr("(serial 000200067890)"));
    EXPECT_EQ(m_chips[0].SeenCount(simulator::Instruction::ChipErase), 0);
}

}  // namespace
