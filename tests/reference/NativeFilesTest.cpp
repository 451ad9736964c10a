// quorix-cli's own commands with every program file format: auto, program
// and verify take Intel HEX, ELF, S-record and raw binary by extension or
// contents, auto writes an ELF's .eeprom section too, write-fuses takes an
// ELF's fuse section under the guard, and read writes by the name's
// extension or to standard output. Its -v is more output beside a command,
// never a version that leaves the command undone.
#include "ElfBuilder.h"
#include "FileFormats.h"
#include "ReferenceBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using reftest::CReferenceBench;
using reftest::FixtureBytes;
using reftest::FlashHolds;
using reftest::Socket;
using testing::HasSubstr;

namespace {

// Runs quorix-cli as a separate process on a simulated ATmega328P and judges it by its exit code,
// its two output streams and the chip's state file. A test copies a fixture into its scratch home,
// runs a command on it and then reads the chip back from disk, not from the tool's report. The
// bench belongs to the fixture object, so a test starts with an erased chip, while the runs within
// one test share that chip and build on each other.
class NativeFilesTest : public testing::Test {
protected:
    // Names the part in the option, where the bench's own Run passes a bare --simulate. The name
    // must match the bench's part, since Chip looks for the state file under that name.
    ToolRun Run(const QStringList& arguments) const
    {
        return m_bench.Home().Run(reftest::Tool(), QStringList{"--simulate=ATmega328P"} + arguments);
    }
    // Keeps the fixture's name, because the extension can decide the format. A fixture that cannot
    // be read comes out as an empty file, not as an error here.
    QString FixtureCopy(const std::string& strName) const
    {
        return m_bench.Write(QString::fromStdString(strName),
                             reftest::ReadAll(QString::fromStdString(reftest::Fixture(strName))));
    }
    // Reads the state file anew at each call; a copy taken before a run does not follow it.
    simulator::ChipMemory Chip() const { return m_bench.Chip(Socket::Lpt1); }

    CReferenceBench m_bench;
};

TEST_F(NativeFilesTest, AutoOfAnElfWritesItsFlashAndItsEepromButNoFuses)
{
    const ToolRun run = Run({"auto", FixtureCopy("atmega328p.elf")});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("verified 182 bytes of flash and 8 bytes of EEPROM"));
    const simulator::ChipMemory chip = Chip();
    // Also requires 0xFF at the addresses beyond the fixture's bytes, so a stray write fails.
    EXPECT_TRUE(FlashHolds(chip.Flash(), FixtureBytes("atmega328p.bin")));
    const std::vector<BYTE> eeprom = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.Eeprom().begin()));
    // The order is low, high, extended. The file's own low fuse is 0xE2, so 0x62 shows it was left
    // alone.
    EXPECT_EQ(chip.FuseBytes(), (simulator::ChipMemory::Fuses{0x62, 0xD9, 0xFF})) << "fuses only by write-fuses";
    // The lock bits are the low six; all ones means that nothing is locked.
    EXPECT_EQ(chip.LockBits() & 0x3F, 0x3F) << "no lock section is written";
}

TEST_F(NativeFilesTest, EveryFormatProgramsAndVerifiesByItsExtensionOrItsContents)
{
    for (const char* pszFile : {"atmega328p.srec", "atmega328p.bin", "atmega328p.hex", "atmega328p-plain.elf"}) {
        SCOPED_TRACE(pszFile);
        // A new home for each format, or the flash left by the one before would satisfy the check.
        const CReferenceBench bench;
        const QString strFile =
            bench.Write(pszFile, reftest::ReadAll(QString::fromStdString(reftest::Fixture(pszFile))));
        const ToolRun run = bench.Home().Run(reftest::Tool(), {"--simulate=ATmega328P", "auto", strFile});
        ASSERT_EQ(run.nExit, 0) << run.strErr;
        EXPECT_TRUE(FlashHolds(bench.Chip(Socket::Lpt1).Flash(), FixtureBytes("atmega328p.bin")));
        // The same bytes under a name that says nothing: told by the contents.
        const QString strNoName =
            bench.Write("program", reftest::ReadAll(QString::fromStdString(reftest::Fixture(pszFile))));
        // Runs on the chip that auto has just written, so a pass needs the same bytes decoded from
        // the contents alone.
        const ToolRun verify = bench.Home().Run(reftest::Tool(), {"--simulate=ATmega328P", "verify", strNoName});
        EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    }
}

TEST_F(NativeFilesTest, WriteFusesTakesAnElfsFuseSectionUnderTheGuard)
{
    const ToolRun run = Run({"write-fuses", FixtureCopy("atmega328p.elf")});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("Fuses written and read back: low=0xE2 high=0xD9 extended=0xFF"));
    // Only the low fuse differs from the factory values, 0x62 to 0xE2; the other two are rewritten
    // as they were.
    EXPECT_EQ(Chip().FuseBytes(), (simulator::ChipMemory::Fuses{0xE2, 0xD9, 0xFF}));
    // With no bytes expected, the whole flash must read 0xFF.
    EXPECT_TRUE(FlashHolds(Chip().Flash(), {})) << "write-fuses writes the fuses alone";

    // RSTDISBL programmed in the file: refused as the values would be.
    elftest::CElfBuilder builder;
    // Addresses from 0x820000 on are where AVR ELF files keep the fuses, low first. The high one
    // is 0x59, which is 0xD9 with bit 7 cleared, and a cleared fuse bit is a programmed one: here
    // RSTDISBL.
    builder.Add({0, {0x0C, 0x94}}).Add({0x820000, {0x62, 0x59, 0xFF}});
    const QString strCutOff = m_bench.Write("cutoff.elf", builder.Bytes());
    const ToolRun refused = Run({"write-fuses", strCutOff});
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_THAT(refused.strErr, HasSubstr("refusing to write the fuses; nothing was written"));
    EXPECT_THAT(refused.strErr, HasSubstr("RSTDISBL"));
    // Still the value the first write left, where the refused file would have made it 0x59.
    EXPECT_EQ(Chip().Fuse(simulator::FuseByte::High), 0xD9);

    const ToolRun noSection = Run({"write-fuses", FixtureCopy("atmega328p-plain.elf")});
    EXPECT_EQ(noSection.nExit, 2);
    EXPECT_THAT(noSection.strErr, HasSubstr("holds no fuse section"));
}

TEST_F(NativeFilesTest, ReadsWriteTheFormatTheNameSaysOrToStandardOutput)
{
    // Programmed once; the reads below leave the chip as it is and all see this flash.
    ASSERT_EQ(Run({"auto", FixtureCopy("atmega328p.hex")}).nExit, 0);
    const std::vector<BYTE> flash = FixtureBytes("atmega328p.bin");
    const struct {
        const char* pszName;
        FileFormat format;
    } cases[] = {{"back.bin", FileFormat::RawBinary},
                 {"back.srec", FileFormat::SRecord},
                 {"back.s19", FileFormat::SRecord},
                 {"back.hex", FileFormat::IntelHex},
                 {"back", FileFormat::IntelHex}};
    // The last case has no extension and falls back to Intel HEX.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const QString strPath = m_bench.Path(c.pszName);
        const ToolRun read = Run({"read", strPath});
        ASSERT_EQ(read.nExit, 0) << read.strErr;
        const std::string strContents = reftest::ReadAll(strPath);
        // Compares just raw against not raw; the decoding below, told the expected format, tells
        // HEX from S-record.
        EXPECT_EQ(FormatOfContents({reinterpret_cast<const BYTE*>(strContents.data()), strContents.size()}) ==
                      FileFormat::RawBinary,
                  c.format == FileFormat::RawBinary);
        CFileImage image;
        std::string strError;
        ASSERT_TRUE(DecodeProgramFile(strContents, c.pszName, c.format, nullptr, image, strError)) << strError;
        // The fixture is shorter than the flash, so the erased tail must not come back as data.
        EXPECT_EQ(image.Of(AvrMemory::Flash).bytes, flash);
    }
    const ToolRun toOutput = Run({"read", "-"});
    ASSERT_EQ(toOutput.nExit, 0) << toOutput.strErr;
    // A record of 0x10 bytes at address 0000, type 00. Its bytes sum to 0x39F, and the checksum
    // 0x61 brings the low byte 0x9F to zero.
    EXPECT_THAT(toOutput.strOut, testing::StartsWith(":100000000C9434000C9449000C9449000C94490061\n"));
    EXPECT_THAT(toOutput.strOut, testing::EndsWith(":00000001FF\n"));
    // The report goes to standard error, so standard output holds nothing but the HEX file and can
    // be piped on.
    EXPECT_THAT(toOutput.strErr, HasSubstr("Read 32768 bytes of flash into -."));
    const ToolRun eeprom = Run({"eeprom-read", "-"});
    ASSERT_EQ(eeprom.nExit, 0) << eeprom.strErr;
    // The HEX fixture gave the EEPROM nothing, so it reads erased, and the erased bytes are
    // written out.
    EXPECT_THAT(eeprom.strOut, testing::StartsWith(":10000000FFFFFFFF"));
    EXPECT_THAT(eeprom.strOut, testing::Not(HasSubstr("Read")));
}

TEST_F(NativeFilesTest, VerboseIsMoreOutputAndNeverAVersionThatLeavesTheCommandUndone)
{
    const ToolRun run = Run({"-v", "auto", FixtureCopy("atmega328p.hex")});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, testing::Not(HasSubstr("quorix-cli 4.0")));
    EXPECT_THAT(run.strErr, HasSubstr("signature 1E 95 0F, the ATmega328P"));
    EXPECT_TRUE(FlashHolds(Chip().Flash(), FixtureBytes("atmega328p.bin")));

    // Run directly from the home, because the fixture's Run would put --simulate beside the
    // option.
    EXPECT_EQ(m_bench.Home().Run(reftest::Tool(), {"--version"}).strOut, "quorix-cli 4.0\n");
    EXPECT_EQ(m_bench.Home().Run(reftest::Tool(), {"-v"}).strOut, "quorix-cli 4.0\n");
    // -v is not among these, since beside a command it asks for more output.
    for (const char* pszAlone : {"--version", "--help", "-h"}) {
        SCOPED_TRACE(pszAlone);
        const ToolRun beside = Run({pszAlone, "erase"});
        EXPECT_EQ(beside.nExit, 2);
        EXPECT_THAT(beside.strErr,
                    HasSubstr(std::string(pszAlone) + " takes nothing else on the line; nothing was done"));
        // The chip still holds the program from the first run, so an erase carried out in spite of
        // the refusal would show.
        EXPECT_TRUE(FlashHolds(Chip().Flash(), FixtureBytes("atmega328p.bin"))) << "not erased";
    }
}

}  // namespace
