// quorix-cli with --programmer usbasp in-process on the simulated PC: two
// USBasp sticks plugged in, each with a chip of its own on its header (an
// ATtiny2313 and an ATtiny13A); the stick chosen by where it sits or by
// its serial string, both at once for a gang run, and every way a stick
// lets the user down: unplugged in the middle, no chip answering, not the
// user's to open.
#include "CliSessionFixture.h"
#include "SimulatedUsbasp.h"

#include <algorithm>

using simulator::Instruction;
using simulator::SimulatedUsbasp;
using testing::HasSubstr;
using testing::Not;

namespace {

// Each test sends one or more commands through RunUsbasp to two simulated sticks, then judges them
// from three sides: the exit code and text of the run, the requests a stick counted, and the flash
// or instructions its chip saw. The sticks sit on the machine's USB ports and pass what they are
// asked on to their own chip. That state lives as long as the test, so a later run finds the chip
// as the earlier one left it, and counters are read with the runs before them in mind.
class CliUsbaspTest : public CliSessionTest {
protected:
    CliUsbaspTest()
        : m_tiny2313([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_tiny13([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny13A")),
          m_stickA(m_machine, m_tiny2313),
          m_stickB(m_machine, m_tiny13, SerialFirmware())
    {
        // The order of plugging matters: the first stick in becomes usb:001:002 and the second
        // usb:001:003, the addresses the tests spell out. The numbers returned are kept because
        // unplugging a stick or denying access to it goes by them.
        m_nA = m_machine.UsbPorts().Plug(m_stickA);
        m_nB = m_machine.UsbPorts().Plug(m_stickB);
        m_tiny2313.SetEnforceSckTiming(true);
        m_tiny13.SetEnforceSckTiming(true);
    }

    // Only stick B carries a serial string, so usb:QX-2 can mean no other stick, while stick A is
    // listed by its address alone.
    static simulator::UsbaspFirmware SerialFirmware()
    {
        simulator::UsbaspFirmware firmware;
        firmware.identity.strSerial = "QX-2";
        return firmware;
    }

    // With the port main() gives a USBasp when --port is not given.
    static RunResult RunUsbasp(std::vector<std::string> arguments)
    {
        // Put in front, so a test's own arguments follow in the order given: {"--port",
        // "usb:001:002", "erase"} runs as --programmer usbasp --port usb:001:002 erase.
        arguments.insert(arguments.begin(), {"--programmer", "usbasp"});
        return Run(std::move(arguments), {"usb", 1, 1});
    }

    // True when every flash byte is 0xFF, which holds as well for a chip never written as for one
    // just erased.
    static bool Erased(const simulator::TargetDevice& chip)
    {
        return std::all_of(chip.Flash().begin(), chip.Flash().end(), [](BYTE by) { return by == 0xFF; });
    }

    // The chips are declared before the sticks because members are built in that order and
    // destroyed in reverse: each stick is constructed on a chip that already exists and is gone
    // before it.
    simulator::TargetDevice m_tiny2313;
    simulator::TargetDevice m_tiny13;
    SimulatedUsbasp m_stickA;
    SimulatedUsbasp m_stickB;
    int m_nA = 0;
    int m_nB = 0;
};

const std::string kStickA = "usb:001:002";

TEST_F(CliUsbaspTest, AutoThroughTheStickChosenThenReadGivesBackTheSameBytes)
{
    const RunResult autoRun = RunUsbasp({"--port", kStickA, "auto", Fixture("random2k-r16-lf.hex").string()});
    ASSERT_EQ(autoRun.nExit, kExitDone) << autoRun.strErr;
    EXPECT_THAT(autoRun.strOut, HasSubstr("verified 2048 bytes"));
    const std::vector<BYTE> expected = ReadBinary(Fixture("random2k-r16-lf.bin"));
    // The comparison runs for the length of the expected bytes. Those are 2048 here, the whole
    // flash of an ATtiny2313, so no part of the chip goes unchecked.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_tiny2313.Flash().begin()));
    // The other stick was plugged in all along, so its chip still being blank shows that the run
    // kept to the port named.
    EXPECT_TRUE(Erased(m_tiny13));
    // A whole page a request.
    EXPECT_EQ(m_stickA.Requests(SimulatedUsbasp::WriteFlash), 2048 / 32);

    const std::string strRead = PathOf("read.hex");
    // The address without its leading zeros has to reach the same stick. Comparing the vectors
    // afterwards checks the length of the file read as well as its bytes.
    const RunResult readRun = RunUsbasp({"--port", "usb:1:2", "read", strRead});
    ASSERT_EQ(readRun.nExit, kExitDone) << readRun.strErr;
    CMemoryImage image;
    std::string strError;
    ASSERT_TRUE(LoadHexFile(strRead, AvrMemory::Flash, image, strError)) << strError;
    EXPECT_EQ(image.bytes, expected);
}

TEST_F(CliUsbaspTest, SticksAreToldApartAndOneMustBeChosenWhenThereAreSeveral)
{
    const RunResult listed = RunUsbasp({"programmers"});
    EXPECT_EQ(listed.nExit, kExitDone);
    EXPECT_THAT(listed.strOut, HasSubstr("usbasp"));
    EXPECT_THAT(listed.strOut, HasSubstr("usb:001:002\n"));
    EXPECT_THAT(listed.strOut, HasSubstr("usb:001:003 (serial QX-2)\n"));

    // With two sticks and no --port the tool must not pick one itself: it fails as a port error
    // and lists the candidates.
    const RunResult unchosen = RunUsbasp({"info"});
    EXPECT_EQ(unchosen.nExit, kExitPort);
    EXPECT_THAT(unchosen.strErr, HasSubstr("2 USBasps are plugged in: usb:001:002, usb:001:003 (serial QX-2); choose"));

    // Only stick B has an ATtiny13A on its header, so the part named in the output proves which
    // stick answered.
    const RunResult bySerial = RunUsbasp({"--port", "usb:QX-2", "info"});
    EXPECT_EQ(bySerial.nExit, kExitDone) << bySerial.strErr;
    EXPECT_THAT(bySerial.strOut, HasSubstr("ATtiny13A"));

    const RunResult nowhere = RunUsbasp({"--port", "usb:001:009", "info"});
    EXPECT_EQ(nowhere.nExit, kExitPort);
    EXPECT_THAT(nowhere.strErr, HasSubstr("no USBasp at usb:001:009; plugged in: usb:001:002"));

    // With both sticks gone the same bare command fails for another reason, and the message must
    // change from choosing a stick to finding none.
    m_machine.UsbPorts().Unplug(m_nA);
    m_machine.UsbPorts().Unplug(m_nB);
    const RunResult none = RunUsbasp({"info"});
    EXPECT_EQ(none.nExit, kExitPort);
    EXPECT_THAT(none.strErr, HasSubstr("no USBasp found"));
}

// A device with the stick's shared id that says it is something else is
// no stick.
TEST_F(CliUsbaspTest, SharedIdWithOtherStringsIsNoStick)
{
    simulator::UsbaspFirmware other;
    other.identity.strManufacturer = "obdev.at";
    other.identity.strProduct = "PowerSwitch";
    // This device is wired to the same chip as stick A, so the output alone could not tell which
    // of the two was used; the Connect counts below do.
    SimulatedUsbasp notAStick(m_machine, m_tiny2313, other);
    // Stick B is taken out so that one real stick is left and info needs no --port. Were the other
    // device counted as a stick, there would be two and the run would end with kExitPort.
    m_machine.UsbPorts().Unplug(m_nB);
    m_machine.UsbPorts().Plug(notAStick);
    const RunResult run = RunUsbasp({"info"});
    EXPECT_EQ(run.nExit, kExitDone) << run.strErr;
    EXPECT_EQ(notAStick.Requests(SimulatedUsbasp::Connect), 0);
    EXPECT_EQ(m_stickA.Requests(SimulatedUsbasp::Connect), 1);
}

TEST_F(CliUsbaspTest, StickUnpluggedWhileProgrammingFailsNamingWhatWasCutShort)
{
    // Past the power-up and the signature, into the page writes.
    m_machine.UsbPorts().UnplugAfter(m_nA, 30);
    const RunResult run = RunUsbasp({"--port", kStickA, "program", Fixture("random2k-r16-lf.hex").string()});
    // The stick was lost, not the chip, hence the port's exit code. The flash is left half
    // written, so the message has to say so and no word of success may show in either stream.
    EXPECT_EQ(run.nExit, kExitPort);
    EXPECT_THAT(run.strErr, HasSubstr("program cut short during Program Flash"));
    EXPECT_THAT(run.strErr, HasSubstr("unplugged"));
    EXPECT_THAT(run.strErr, HasSubstr("partly programmed"));
    EXPECT_THAT(run.strOut + run.strErr, Not(HasSubstr("Ok")));
    EXPECT_THAT(run.strOut, Not(HasSubstr("Programmed")));
}

TEST_F(CliUsbaspTest, ChipWithoutPowerIsNotRespondingAndNothingIsWritten)
{
    // The stick itself still answers, so this is a device error and not a port error, and the
    // advice is about the chip's power and the cable.
    m_tiny2313.SetPowered(false);
    const RunResult run = RunUsbasp({"--port", kStickA, "auto", Fixture("random2k-r16-lf.hex").string()});
    EXPECT_EQ(run.nExit, kExitDevice);
    EXPECT_THAT(run.strErr, HasSubstr("device not responding on the USBasp at usb:001:002"));
    EXPECT_THAT(run.strErr, HasSubstr("power jumper"));
    EXPECT_THAT(run.strErr, HasSubstr("right way round"));
    EXPECT_THAT(run.strErr, Not(HasSubstr("--bit")));
    // At most the signature is read to tell a part that never echoes.
    EXPECT_EQ(m_stickA.Requests(SimulatedUsbasp::WriteFlash), 0);
    EXPECT_LE(m_stickA.Requests(SimulatedUsbasp::Transmit), 3);
    EXPECT_TRUE(std::all_of(m_tiny2313.Flash().begin(), m_tiny2313.Flash().end(), [](BYTE by) { return by == 0xFF; }));
}

TEST_F(CliUsbaspTest, StickNotTheUsersToOpenGetsTheUdevAdvice)
{
    // The stick stays plugged in and listed, as listing still shows one the user may not open; the
    // command that needs it is what fails.
    m_machine.UsbPorts().SetAccessDenied(m_nA, true);
    const RunResult listed = RunUsbasp({"programmers"});
    EXPECT_THAT(listed.strOut, HasSubstr("usb:001:002 (not yours to open)"));
    const RunResult run = RunUsbasp({"--port", kStickA, "erase"});
    EXPECT_EQ(run.nExit, kExitPort);
    // The path follows from the address: bus 001 and device 002 give /dev/bus/usb/001/002.
    EXPECT_THAT(run.strErr, HasSubstr("/dev/bus/usb/001/002"));
    EXPECT_THAT(run.strErr, HasSubstr("60-quorix-usbasp.rules"));
    EXPECT_THAT(run.strErr, HasSubstr("plugdev"));
    EXPECT_EQ(m_tiny2313.SeenCount(Instruction::ChipErase), 0);
}

TEST_F(CliUsbaspTest, UnknownSignatureAndTooLargeImageWriteNothing)
{
    // An auto run erases the chip, so the signature has to be refused before that; a check made
    // only ahead of the page writes would already have cost the chip its contents.
    m_tiny2313.SetSignature({0x1E, 0x97, 0x42});
    const RunResult unknown = RunUsbasp({"--port", kStickA, "auto", Fixture("blink.hex").string()});
    EXPECT_EQ(unknown.nExit, kExitDevice);
    EXPECT_THAT(unknown.strErr, HasSubstr("1E 97 42: no part has it"));
    EXPECT_EQ(m_tiny2313.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(m_stickA.Requests(SimulatedUsbasp::WriteFlash), 0);

    // The part is known this time, but 2048 bytes do not fit in 1024, so the exit code blames the
    // request and not the device. Stick B and its chip have counters of their own, which the run
    // above did not touch.
    const RunResult tooLarge = RunUsbasp({"--port", "usb:QX-2", "auto", Fixture("random2k-r16-lf.hex").string()});
    EXPECT_EQ(tooLarge.nExit, kExitUsage);
    EXPECT_THAT(tooLarge.strErr, HasSubstr("the ATtiny13A has 1024 bytes of flash; nothing was written"));
    EXPECT_EQ(m_tiny13.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(m_stickB.Requests(SimulatedUsbasp::WriteFlash), 0);
}

TEST_F(CliUsbaspTest, GangRunProgramsTheChipOfEveryStickNamed)
{
    const std::string strHex = Fixture("blink.hex").string();
    // The list mixes an address with a serial. Each result line starts with the port as it was
    // typed, so the second reads usb:QX-2 and not usb:001:003.
    const RunResult run = RunUsbasp({"--port", kStickA + ",usb:QX-2", "auto", strHex});
    EXPECT_EQ(run.nExit, kExitDone) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("usb:001:002: Erased, blank checked, programmed and verified"));
    EXPECT_THAT(run.strOut, HasSubstr("usb:QX-2: Erased, blank checked, programmed and verified"));
    const std::vector<BYTE> expected = ReadBinary(Fixture("blink.bin"));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_tiny2313.Flash().begin()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_tiny13.Flash().begin()));
}

}  // namespace
