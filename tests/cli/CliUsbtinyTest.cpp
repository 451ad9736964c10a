// quorix-cli with --programmer usbtiny in-process on the simulated PC: two
// USBtinyISPs plugged in, each with a chip of its own on its header (an
// ATtiny2313 and an ATtiny13A), told apart only by where they sit; both at
// once for a gang run; and what the tool refuses whatever reaches the chip:
// an unknown signature, an image too large, a fuse value that cuts the chip
// off.
#include "CliSessionFixture.h"
#include "SimulatedUsbtiny.h"

#include <algorithm>

using simulator::Instruction;
using simulator::SimulatedUsbtiny;
using testing::HasSubstr;

namespace {

// Commands go through RunUsbtiny to two simulated units on the machine's USB ports, and each unit
// drives the chip it was built on. A test then compares the exit code and messages with what the
// units were asked and what the chips saw or now hold, so a refusal is proved by counts of zero
// and not by its wording alone. Units, chips and counters last for the whole test, and runs within
// one test build on each other.
class CliUsbtinyTest : public CliSessionTest {
protected:
    CliUsbtinyTest()
        : m_tiny2313([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_tiny13([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny13A")),
          m_unitA(m_machine, m_tiny2313),
          m_unitB(m_machine, m_tiny13)
    {
        // Unit A has to be plugged in first: the addresses in kUnitA and kUnitB come from this
        // order, and nothing else tells the units apart.
        m_machine.UsbPorts().Plug(m_unitA);
        m_machine.UsbPorts().Plug(m_unitB);
        for (simulator::TargetDevice* pChip : {&m_tiny2313, &m_tiny13}) {
            // SCK is timed on a clock in nanoseconds, beside the microsecond clock each chip was
            // constructed with. Both read the same simulated machine.
            pChip->SetSckClock([this] { return m_machine.Nanoseconds(); });
            pChip->SetEnforceSckTiming(true);
        }
    }

    // With the port main() gives a USBtinyISP when --port is not given.
    static RunResult RunUsbtiny(std::vector<std::string> arguments)
    {
        // The programmer is named ahead of the test's arguments, which keep their own order after
        // it.
        arguments.insert(arguments.begin(), {"--programmer", "usbtiny"});
        return Run(std::move(arguments), {"usb", 1, 1});
    }

    static bool Erased(const simulator::TargetDevice& chip)
    {
        return std::all_of(chip.Flash().begin(), chip.Flash().end(), [](BYTE by) { return by == 0xFF; });
    }

    // Declared ahead of the units, which are constructed on these chips and must be destroyed
    // before them.
    simulator::TargetDevice m_tiny2313;
    simulator::TargetDevice m_tiny13;
    SimulatedUsbtiny m_unitA;
    SimulatedUsbtiny m_unitB;
};

const std::string kUnitA = "usb:001:002";
const std::string kUnitB = "usb:001:003";

TEST_F(CliUsbtinyTest, AutoThroughTheUnitChosenThenReadGivesBackTheSameBytes)
{
    const RunResult autoRun = RunUsbtiny({"--port", kUnitA, "auto", Fixture("random2k-r16-lf.hex").string()});
    ASSERT_EQ(autoRun.nExit, kExitDone) << autoRun.strErr;
    EXPECT_THAT(autoRun.strOut, HasSubstr("verified 2048 bytes"));
    const std::vector<BYTE> expected = ReadBinary(Fixture("random2k-r16-lf.bin"));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_tiny2313.Flash().begin()));
    EXPECT_TRUE(Erased(m_tiny13));
    // Counted at the chip and not at the unit: 2048 bytes in pages of 32 make 64 page writes, so a
    // page written twice or left out would show.
    EXPECT_EQ(m_tiny2313.SeenCount(Instruction::WriteFlashPage), 2048 / 32);

    const std::string strRead = PathOf("read.hex");
    // The short form of the address must find unit A again, whose chip still holds what the auto
    // run wrote.
    const RunResult readRun = RunUsbtiny({"--port", "usb:1:2", "read", strRead});
    ASSERT_EQ(readRun.nExit, kExitDone) << readRun.strErr;
    CMemoryImage image;
    std::string strError;
    ASSERT_TRUE(LoadHexFile(strRead, AvrMemory::Flash, image, strError)) << strError;
    EXPECT_EQ(image.bytes, expected);
}

TEST_F(CliUsbtinyTest, UnitsAreToldApartByWhereTheySit)
{
    const RunResult listed = RunUsbtiny({"programmers"});
    EXPECT_EQ(listed.nExit, kExitDone);
    // One string across three lines also fixes the order of the units and allows nothing between
    // them, such as a serial number.
    EXPECT_THAT(listed.strOut, HasSubstr("usbtiny    a USBtinyISP: --port usb or usb:BUS:DEV\n"
                                         "             usb:001:002 (1781:0c9f USBtinyISP)\n"
                                         "             usb:001:003 (1781:0c9f USBtinyISP)\n"));

    const RunResult unchosen = RunUsbtiny({"info"});
    EXPECT_EQ(unchosen.nExit, kExitPort);
    EXPECT_THAT(unchosen.strErr, HasSubstr("2 USBtinyISPs are plugged in: usb:001:002, usb:001:003; choose one with "
                                           "--port usb:BUS:DEV"));
    // Counts cannot be negative, so a sum of zero means that neither unit had powered its chip
    // when the tool gave up.
    EXPECT_EQ(m_unitA.Requests(SimulatedUsbtiny::PowerUp) + m_unitB.Requests(SimulatedUsbtiny::PowerUp), 0);

    const RunResult byWhere = RunUsbtiny({"--port", "usb:001:003", "info"});
    EXPECT_EQ(byWhere.nExit, kExitDone) << byWhere.strErr;
    EXPECT_THAT(byWhere.strOut, HasSubstr("ATtiny13A"));

    // The form that picks a USBasp by its serial is turned down here with the reason, and not
    // reported as a unit that is not plugged in.
    const RunResult bySerial = RunUsbtiny({"--port", "usb:QX-2", "info"});
    EXPECT_EQ(bySerial.nExit, kExitPort);
    EXPECT_THAT(bySerial.strErr, HasSubstr("a USBtinyISP is chosen with --port usb or usb:BUS:DEV (it has no serial "
                                           "number), not 'usb:QX-2'"));

    const RunResult nowhere = RunUsbtiny({"--port", "usb:001:009", "info"});
    EXPECT_EQ(nowhere.nExit, kExitPort);
    EXPECT_THAT(nowhere.strErr, HasSubstr("no USBtinyISP at usb:001:009; plugged in: usb:001:002, usb:001:003"));
}

TEST_F(CliUsbtinyTest, GangRunProgramsTheChipOfEveryUnitNamed)
{
    const std::string strHex = Fixture("blink.hex").string();
    // Both ports go in one argument, joined by a comma, and each chip must end up with the image.
    // The comparisons cover the length of the image, not the flash behind it.
    const RunResult run = RunUsbtiny({"--port", kUnitA + "," + kUnitB, "auto", strHex});
    EXPECT_EQ(run.nExit, kExitDone) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("usb:001:002: Erased, blank checked, programmed and verified"));
    EXPECT_THAT(run.strOut, HasSubstr("usb:001:003: Erased, blank checked, programmed and verified"));
    const std::vector<BYTE> expected = ReadBinary(Fixture("blink.bin"));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_tiny2313.Flash().begin()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_tiny13.Flash().begin()));
}

TEST_F(CliUsbtinyTest, UnknownSignatureAndTooLargeImageWriteNothing)
{
    // The erase count matters most here: an auto run that checked the signature too late would
    // have emptied the chip before refusing it.
    m_tiny2313.SetSignature({0x1E, 0x97, 0x42});
    const RunResult unknown = RunUsbtiny({"--port", kUnitA, "auto", Fixture("blink.hex").string()});
    EXPECT_EQ(unknown.nExit, kExitDevice);
    EXPECT_THAT(unknown.strErr, HasSubstr("1E 97 42: no part has it"));
    EXPECT_EQ(m_tiny2313.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(m_unitA.Requests(SimulatedUsbtiny::FlashWrite), 0);

    // Unit B's chip holds 1024 bytes and the image has 2048. It has to be refused whole, before
    // the erase, and not cut to fit.
    const RunResult tooLarge = RunUsbtiny({"--port", kUnitB, "auto", Fixture("random2k-r16-lf.hex").string()});
    EXPECT_EQ(tooLarge.nExit, kExitUsage);
    EXPECT_THAT(tooLarge.strErr, HasSubstr("the ATtiny13A has 1024 bytes of flash; nothing was written"));
    EXPECT_EQ(m_tiny13.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(m_unitB.Requests(SimulatedUsbtiny::FlashWrite), 0);
}

// RSTDISBL on the ATtiny2313's high fuse, SPIEN on the ATtiny13A's low
// one: refused without --force, nothing written; a safe value is written.
TEST_F(CliUsbtinyTest, FuseValueThatCutsTheChipOffIsRefusedWithoutForce)
{
    // A programmed fuse bit is 0. 0xDE has bit 0 clear, which programs RSTDISBL and turns the
    // reset pin into an ordinary one; 0xEA below has bit 7 set, which leaves SPIEN unprogrammed.
    // Either would end serial programming of that chip.
    const RunResult rstdisbl = RunUsbtiny({"--port", kUnitA, "write-fuses", "high=0xDE"});
    EXPECT_EQ(rstdisbl.nExit, kExitUsage);
    EXPECT_THAT(rstdisbl.strErr, HasSubstr("RSTDISBL"));
    const RunResult spien = RunUsbtiny({"--port", kUnitB, "write-fuses", "low=0xEA"});
    EXPECT_EQ(spien.nExit, kExitUsage);
    EXPECT_THAT(spien.strErr, HasSubstr("SPIEN"));
    // Has to be checked before the next run, which does write a fuse and would raise the count.
    EXPECT_EQ(m_tiny2313.SeenCount(Instruction::WriteFuse) + m_tiny13.SeenCount(Instruction::WriteFuse), 0);

    const RunResult safe = RunUsbtiny({"--port", kUnitA, "write-fuses", "low=0xE4"});
    EXPECT_EQ(safe.nExit, kExitDone) << safe.strErr;
    // The low fuse is the first in the chip's list. Reading it from the chip shows that the value
    // arrived, beyond the tool saying so.
    EXPECT_EQ(m_tiny2313.Fuses()[0], 0xE4);
}

}  // namespace
