// The reference command line's options as a build tool relies on them, each
// judged by the simulated chip: a signature that is not -p's changes
// nothing, -n writes nothing, -D leaves the flash unerased, -V skips the
// verify that otherwise catches what the chip did not take, -e erases,
// -F, -x, -l, -q, -v, -C and -? do what they say, the -U operations run in
// the order given, and every failure is exit status 1.
#include "MemoryFileWriter.h"
#include "ReferenceBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using reftest::CReferenceBench;
using reftest::FixtureBytes;
using reftest::FlashHolds;
using reftest::Socket;
using testing::HasSubstr;
using testing::Not;

namespace {

// A chip that holds a program at 0x100 and data in its EEPROM, so that an
// erase, or a write where none was asked, shows.
simulator::ChipMemory UsedChip(const simulator::ChipFacts& facts)
{
    // Flash 0x100 to 0x10F takes 0x40 to 0x4F and EEPROM 0 to 15 takes 0x80 to 0x8F. Tests below
    // rely on these values: 0x40 at 0x100 for the bits a write cannot set, 0x82 at EEPROM byte 2
    // for a neighbour left alone. Fuses and lock bits stay as ChipMemory's constructor sets them.
    simulator::ChipMemory chip(facts);
    for (std::size_t n = 0; n < 16; ++n) {
        chip.Flash()[0x100 + n] = static_cast<BYTE>(0x40 + n);
        chip.Eeprom()[n] = static_cast<BYTE>(0x80 + n);
    }
    return chip;
}

// GoogleTest builds a new fixture for each test, so no test sees another's chip. Within one test
// the chip carries over from run to run, which makes the order of the runs matter.
class ReferenceOptionsTest : public testing::Test {
protected:
    ReferenceOptionsTest()
    {
        m_bench.SetChip(Socket::Stick, UsedChip(m_bench.Facts()));
        m_strHex =
            m_bench.Write("main.hex", reftest::ReadAll(QString::fromStdString(reftest::Fixture("atmega328p.hex"))));
    }

    // Puts the usual programmer and part in front of the arguments. A test that needs another part
    // or a --simulate option calls m_bench.Run itself with the full line.
    ToolRun Run(const QStringList& arguments) const
    {
        return m_bench.Run(QStringList{"-c", "usbasp", "-p", "m328p"} + arguments);
    }

    // Fetches the chip anew at each call, so the result shows the state after the latest run.
    simulator::ChipMemory Chip() const { return m_bench.Chip(Socket::Stick); }
    bool EepromErased() const
    {
        // Chip() returns by value: begin() and end() of two separate calls would belong to two
        // different vectors, so one copy is held for both.
        const simulator::ChipMemory chip = Chip();
        return std::all_of(chip.Eeprom().begin(), chip.Eeprom().end(), [](BYTE by) { return by == 0xFF; });
    }

    // Compares with a freshly built UsedChip, fuses and lock bits included. It can hold only while
    // no run of the test has written anything, so it has to come before the runs that are meant to
    // succeed.
    void ExpectUnchanged() const
    {
        const simulator::ChipMemory used = UsedChip(m_bench.Facts());
        EXPECT_EQ(Chip().Flash(), used.Flash());
        EXPECT_EQ(Chip().Eeprom(), used.Eeprom());
        EXPECT_EQ(Chip().FuseBytes(), used.FuseBytes());
        EXPECT_EQ(Chip().LockBits(), used.LockBits());
    }

    CReferenceBench m_bench;
    QString m_strHex;
};

TEST_F(ReferenceOptionsTest, SignatureOfAnotherPartChangesNothingUnlessForced)
{
    // The chip is an ATmega328P; the line says ATmega168PA.
    const QStringList line = {"--simulate=ATmega328P", "-c", "usbasp",        "-p", "m168pa", "-e", "-U",
                              "flash:w:" + m_strHex,   "-U", "lfuse:w:0xE2:m"};
    // The line asks for an erase, a flash write and a fuse write, so a signature check that came
    // after any of them would show in ExpectUnchanged.
    const ToolRun refused = m_bench.Run(line);
    EXPECT_EQ(refused.nExit, 1);
    EXPECT_THAT(refused.strErr, HasSubstr("signature 1E 95 0F is not the ATmega168PA's 1E 94 0B (it is the "
                                          "ATmega328P's); nothing was changed"));
    ExpectUnchanged();

    // The same line with -F added, so the override alone makes the difference between status 1 and
    // status 0.
    const ToolRun forced = m_bench.Run(line + QStringList{"-F"});
    ASSERT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strErr, HasSubstr("going on as the ATmega168PA, as -F asks"));
    EXPECT_TRUE(FlashHolds(Chip().Flash(), FixtureBytes("atmega328p.bin")));
    EXPECT_EQ(Chip().Fuse(simulator::FuseByte::Low), 0xE2);
}

TEST_F(ReferenceOptionsTest, NoWriteSkipsEveryWriteAndTheEraseButStillReads)
{
    const QString strOut = m_bench.Path("out.bin");
    // The write values differ from what the chip holds, such as 1,2,3 over 0x80,0x81,0x82, so a
    // write that slipped through -n would be seen. The read comes last, after the skipped steps.
    const ToolRun run = Run({"-n", "-e", "-U", "flash:w:" + m_strHex, "-U", "lfuse:w:0xE2:m", "-U", "eeprom:w:1,2,3:m",
                             "-U", "lock:w:0xFC:m", "-U", "flash:r:" + strOut + ":r"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr("chip erase skipped (-n)"));
    EXPECT_THAT(run.strErr, HasSubstr("flash write skipped (-n)"));
    ExpectUnchanged();
    // The read ran, on the chip as it was.
    const std::string strRead = reftest::ReadAll(strOut);
    // The last programmed byte is at 0x10F, so the raw file ends there: 0x100 erased bytes, kept
    // so that file offsets equal addresses, and 16 of the program. This is an ASSERT because the
    // comparison below runs over the length of strRead.
    ASSERT_EQ(strRead.size(), 0x110u);
    // The cast matters where char is signed: an erased byte read as a char is -1 and would not
    // equal the BYTE 0xFF.
    EXPECT_TRUE(std::equal(strRead.begin(), strRead.end(), UsedChip(m_bench.Facts()).Flash().begin(),
                           [](char ch, BYTE by) { return static_cast<BYTE>(ch) == by; }));
}

TEST_F(ReferenceOptionsTest, FlashWriteErasesFirstUnlessToldNotTo)
{
    ASSERT_EQ(Run({"-D", "-U", "flash:w:" + m_strHex}).nExit, 0);
    // Not erased: the program at 0x100 and the EEPROM are still there.
    std::vector<BYTE> expected = UsedChip(m_bench.Facts()).Flash();
    // The sketch is 182 bytes long and ends below 0x100, so it lands on erased flash and is taken
    // whole without an erase. The expected image is the old flash with the sketch laid over its
    // start.
    const std::vector<BYTE> sketch = FixtureBytes("atmega328p.bin");
    std::copy(sketch.begin(), sketch.end(), expected.begin());
    EXPECT_EQ(Chip().Flash(), expected);
    EXPECT_EQ(Chip().Eeprom(), UsedChip(m_bench.Facts()).Eeprom());

    // Puts the program and the EEPROM data back, so that the run without -D starts from the same
    // chip as the one with it.
    m_bench.SetChip(Socket::Stick, UsedChip(m_bench.Facts()));
    const ToolRun erasing = Run({"-U", "flash:w:" + m_strHex});
    ASSERT_EQ(erasing.nExit, 0) << erasing.strErr;
    EXPECT_THAT(erasing.strErr, HasSubstr("chip erased (before the flash write; -D leaves this out)"));
    EXPECT_TRUE(FlashHolds(Chip().Flash(), sketch));
    // A chip erase takes the EEPROM along because the EESAVE fuse is unprogrammed on this chip.
    EXPECT_TRUE(EepromErased());
}

// Flash bits are programmed, never set, without an erase: the verify tells.
TEST_F(ReferenceOptionsTest, VerifyCatchesWhatTheChipDidNotTakeAndNoVerifySkipsIt)
{
    // Two bytes, 0xBF and 0xFF, for address 0x0100. The chip holds 0x40 and 0x41 there, and
    // without an erase a write can only clear bits: 0x40 & 0xBF gives 0x00, 0x41 & 0xFF stays
    // 0x41. Both differ from the file, and the verify names the first. The checksum 0x3F brings
    // the sum of the record's bytes to zero modulo 256.
    const std::string strLine = ":02010000BFFF3F\n:00000001FF\n";
    const QString strSetBits = m_bench.Write("setbits.hex", strLine);
    const ToolRun verified = Run({"-D", "-U", "flash:w:" + strSetBits});
    EXPECT_EQ(verified.nExit, 1);
    EXPECT_THAT(verified.strErr, HasSubstr("flash verify error at 0x0100: read 0x00, expected 0xBF"));

    // Runs on the chip as the failed run left it. 0x00 & 0xBF is still 0x00, so the mismatch
    // remains and only -V accounts for status 0.
    const ToolRun unverified = Run({"-D", "-V", "-U", "flash:w:" + strSetBits});
    EXPECT_EQ(unverified.nExit, 0) << unverified.strErr;
    EXPECT_THAT(unverified.strErr, HasSubstr("2 bytes of flash written (not verified: -V)"));
    EXPECT_EQ(Chip().Flash()[0x100], 0x00) << "0x40 & 0xBF: programmed bits stay";
}

TEST_F(ReferenceOptionsTest, EraseAloneErasesAndOperationsRunInTheOrderGiven)
{
    const QString strBefore = m_bench.Path("before.bin");
    const QString strAfter = m_bench.Path("after.bin");
    // The same memory is read on both sides of the write, so the two files differ only if the
    // operations run in sequence.
    const ToolRun run =
        Run({"-U", "eeprom:r:" + strBefore + ":r", "-U", "eeprom:w:0x11,0x22:m", "-U", "eeprom:r:" + strAfter + ":r"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(static_cast<BYTE>(reftest::ReadAll(strBefore)[0]), 0x80);
    // Byte 2 is still UsedChip's 0x82: the EEPROM write changes the two bytes given and, unlike a
    // flash write, brings no chip erase with it.
    EXPECT_EQ(reftest::ReadAll(strAfter).substr(0, 3), "\x11\x22\x82");

    // No -U at all: -e is work enough for a line, and the program at 0x100 has been on the chip
    // until now.
    const ToolRun erase = Run({"-e"});
    ASSERT_EQ(erase.nExit, 0) << erase.strErr;
    EXPECT_TRUE(FlashHolds(Chip().Flash(), {}));
    EXPECT_TRUE(EepromErased());
}

TEST_F(ReferenceOptionsTest, FuseThatCutsTheChipOffIsRefusedUnlessForcedAndAClockIsWrittenWithAWarning)
{
    // RSTDISBL programmed.
    const ToolRun refused = Run({"-U", "hfuse:w:0x59:m"});
    EXPECT_EQ(refused.nExit, 1);
    EXPECT_THAT(refused.strErr, HasSubstr("refusing to write: high fuse 0x59 programs RSTDISBL"));
    EXPECT_THAT(refused.strErr, HasSubstr("-x force writes it anyway"));
    ExpectUnchanged();

    // An unknown -x parameter ends the run with its own message, so it can neither pass unnoticed
    // nor count as the force that the fuse needs.
    const ToolRun unknown = Run({"-x", "sck=4", "-U", "hfuse:w:0x59:m"});
    EXPECT_EQ(unknown.nExit, 1);
    EXPECT_THAT(unknown.strErr, HasSubstr("-x sck=4: no programmer of Quorix takes this parameter; they take: force"));

    const ToolRun crystal = Run({"-U", "lfuse:w:0xFF:m"});
    ASSERT_EQ(crystal.nExit, 0) << crystal.strErr;
    EXPECT_THAT(crystal.strErr, HasSubstr("warning: the low fuse 0xFF sets CKSEL3..0 (low fuse) to 1111, the crystal "
                                          "oscillator"));
    EXPECT_EQ(Chip().Fuse(simulator::FuseByte::Low), 0xFF);

    // The low fuse is still 0xFF from the run before, which selects an external crystal, so this
    // line gives the board a 16 MHz clock. It has to be the last run of the test, since the fuse
    // it writes cuts the chip off from serial programming.
    const ToolRun forced = m_bench.Run(
        {"--simulate-board-clock=16000000", "-c", "usbasp", "-p", "m328p", "-x", "force", "-U", "hfuse:w:0x59:m"});
    ASSERT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strErr, HasSubstr("warning: writing as -x force asks, although the high fuse 0x59 programs "
                                         "RSTDISBL"));
    EXPECT_EQ(Chip().Fuse(simulator::FuseByte::High), 0x59);
}

TEST_F(ReferenceOptionsTest, DiagnosticsGoWhereAskedAndStandardOutputCarriesOnlyTheData)
{
    const QString strLog = m_bench.Path("log.txt");
    const ToolRun logged = Run({"-l", strLog, "-v", "-C/etc/avrdude.conf", "-U", "eeprom:r:-:h"});
    ASSERT_EQ(logged.nExit, 0) << logged.strErr;
    EXPECT_EQ(logged.strErr, "");
    EXPECT_THAT(logged.strOut, testing::StartsWith("0x80,0x81,0x82,"));
    // The first newline is the last character, so the values form one line. Empty output would
    // pass here too, as npos equals 0 - 1, but the StartsWith above rules it out.
    EXPECT_EQ(logged.strOut.find('\n'), logged.strOut.size() - 1);
    const std::string strLogText = reftest::ReadAll(strLog);
    EXPECT_THAT(strLogText, HasSubstr("-C /etc/avrdude.conf: not read: Quorix has its own tables"));
    EXPECT_THAT(strLogText, HasSubstr("signature 1E 95 0F: the ATmega328P"));
    EXPECT_THAT(strLogText, HasSubstr("1024 bytes of EEPROM read into standard output (hex values)"));

    // -v, however often, is more output and never the version.
    const ToolRun verbose = Run({"-v", "-v", "-v", "-v", "-U", "flash:v:" + m_strHex});
    // Status 1 is expected: the chip holds UsedChip's bytes and not the file's program, so the
    // verify fails. That also shows the operation ran, however many -v were given.
    EXPECT_EQ(verbose.nExit, 1);
    EXPECT_EQ(verbose.strOut, "");
    EXPECT_THAT(verbose.strErr, HasSubstr("using usbasp on"));

    const ToolRun quiet = Run({"-q", "-U", "eeprom:w:0x11:m"});
    ASSERT_EQ(quiet.nExit, 0) << quiet.strErr;
    EXPECT_THAT(quiet.strErr, Not(HasSubstr("Read Signature")));
    EXPECT_THAT(quiet.strErr, HasSubstr("1 byte of EEPROM written and read back"));
    // Writes 0x12 where the run before wrote 0x11, so the last check proves that the silent run
    // really wrote.
    const ToolRun silent = Run({"-q", "-q", "-U", "eeprom:w:0x12:m"});
    ASSERT_EQ(silent.nExit, 0) << silent.strErr;
    EXPECT_EQ(silent.strErr, "");
    EXPECT_EQ(Chip().Eeprom()[0], 0x12);
}

TEST_F(ReferenceOptionsTest, FileAloneIsAFlashWriteInWhateverFormatItIsAndDashIsStandardInput)
{
    const ToolRun elf = Run({"-U", QString::fromStdString(reftest::Fixture("atmega328p.elf"))});
    ASSERT_EQ(elf.nExit, 0) << elf.strErr;
    EXPECT_TRUE(FlashHolds(Chip().Flash(), FixtureBytes("atmega328p.bin")));
    // The fixture's ELF has an EEPROM section of its own. The erase before the flash write removes
    // UsedChip's data, and finding only 0xFF afterwards shows that the section was not written.
    EXPECT_TRUE(EepromErased()) << "a flash write takes the flash section alone";

    const ToolRun piped = m_bench.RunWithInput({"-c", "usbasp", "-p", "m328p", "-U", "eeprom:w:-:s"},
                                               FormatMemory(std::vector<BYTE>{0x31, 0x32}, FileFormat::SRecord, true));
    ASSERT_EQ(piped.nExit, 0) << piped.strErr;
    EXPECT_EQ(Chip().Eeprom()[0], 0x31);
    EXPECT_EQ(Chip().Eeprom()[1], 0x32);
}

TEST(ReferenceLineTest, UsageAndEveryFailureIsStatusOne)
{
    // No chip is set on this bench and all the rows share it. The check for a missing state file
    // works because neither the usage line nor an earlier row creates one; a row that reached the
    // chip would fail the later rows as well.
    const CReferenceBench bench;
    const ToolRun usage = bench.Run({"-?"});
    EXPECT_EQ(usage.nExit, 0);
    EXPECT_THAT(usage.strOut, HasSubstr("Usage: quorix-cli -p PART -c PROGRAMMER"));
    // Files such as x.hex are never created. The first two rows therefore also pin the order of
    // the checks: a missing part or programmer is reported before the file is looked for.
    const struct {
        QStringList arguments;
        const char* pszError;
    } cases[] = {
        {{"-c", "usbasp", "-U", "flash:w:x.hex"}, "no part given: -p PART"},
        {{"-p", "m328p", "-U", "flash:w:x.hex"}, "no programmer given: -c PROGRAMMER"},
        {{"-p", "m1284", "-c", "usbasp"}, "-p m1284: no part Quorix has"},
        {{"-p", "m328p", "-c", "usbasp", "-B", "fast"}, "-B takes the clock's period in microseconds"},
        {{"-p", "m328p", "-c", "usbasp", "-B", "10MHz"}, "-B 10MHz: the serial clock goes from 1 kHz"},
        {{"-p", "m328p", "-c", "usbasp", "-b", "1234"}, "-b takes 9600, 19200, 38400, 57600 or 115200"},
        {{"-p", "m328p", "-c", "usbasp", "-Z"}, "unknown option -Z"},
        {{"-p", "m328p", "-c", "usbasp", "-U"}, "-U needs a value"},
        {{"-p", "m328p", "-c", "usbasp", "stray"}, "'stray': every argument is an option here"},
        {{"-p", "m328p", "-c", "usbasp", "-U", "flash:w:missing.hex"}, "missing.hex: No such file or directory"},
        {{"-p", "m328p", "-c", "stk500v1", "-U", "flash:r:x.bin"}, "needs the board's serial port: -P /dev/ttyACM0"},
        {{"-p", "m328p", "-c", "ponyser", "-U", "flash:r:x.bin"}, "hangs on a serial port: give it, as -P /dev/ttyS0"},
        {{"-p", "m328p", "-c", "stk200", "-P", "/dev/ttyS0"}, "hangs on a parallel port: /dev/parport0"},
        {{"-p", "m328p", "-c", "usbasp", "-P", "/dev/ttyUSB0"}, "a USBasp is on the USB"},
        {{"-p", "m328p", "-c", "stk500v1", "-P", "/dev/ttyUSB7"}, "/dev/ttyUSB7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = bench.Run(c.arguments);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_THAT(run.strErr, HasSubstr(c.pszError));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(bench.StateFile(Socket::Stick))));
    }
}

// "2343" stands for the AT90S2343 and the AT90S2323: the signature tells
// which, and the chip is programmed as that one.
TEST(ReferenceLineTest, OneIdForTwoPartsTakesTheOneTheSignatureNames)
{
    for (const char* pszPart : {"AT90S2343", "AT90S2323"}) {
        SCOPED_TRACE(pszPart);
        // The simulated chip is one of the two parts while -p stays 2343, so only the signature
        // can tell them apart.
        const CReferenceBench bench(*FindPartByName(pszPart));
        const ToolRun run = bench.Run({QStringLiteral("--simulate=%1").arg(pszPart), "-v", "-c", "usbasp", "-p", "2343",
                                       "-U", "flash:w:0x11,0x22:m"});
        ASSERT_EQ(run.nExit, 0) << run.strErr;
        EXPECT_THAT(run.strErr, HasSubstr(std::string(": the ") + pszPart + "\n"));
        EXPECT_TRUE(FlashHolds(bench.Chip(Socket::Stick).Flash(), {0x11, 0x22}));
    }
}

// A part by its short id and by its full name in any case; the serial clock
// by its period or its frequency.
TEST(ReferenceLineTest, PartNamesAndClockFormsReachTheSameChip)
{
    // One bench serves all twenty combinations, since reading the signature leaves nothing behind
    // for the next.
    const CReferenceBench bench;
    for (const char* pszPart : {"m328p", "M328P", "atmega328p", "ATmega328P"}) {
        // A bare number is a period in microseconds: 4 means 250 kHz, 0.5 means 2 MHz and 32 means
        // 31.25 kHz. With a unit it is the frequency itself.
        for (const char* pszClock : {"-B4", "-B0.5", "-B125kHz", "-B1MHz", "-B 32"}) {
            SCOPED_TRACE(std::string(pszPart) + " " + pszClock);
            // Splitting at the space turns "-B 32" into two arguments, while the other forms stay
            // one, so both ways of passing a value are covered.
            const ToolRun run = bench.Run(QStringList{"-v", "-c", "usbasp", "-p", pszPart} +
                                          QString(pszClock).split(' ') + QStringList{"-U", "signature:r:-:h"});
            ASSERT_EQ(run.nExit, 0) << run.strErr;
            EXPECT_EQ(run.strOut, "0x1e,0x95,0x0f\n");
            EXPECT_THAT(run.strErr, HasSubstr("serial clock at most"));
        }
    }
}

}  // namespace
