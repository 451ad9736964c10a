// Every memory of -U with every operation and every format it takes: a read
// writes what the simulated chip holds in the format asked, a write leaves
// the file's bytes in the chip, and a verify passes on the chip's bytes and
// fails on a file that differs in one. The combinations a format cannot
// serve are refused before the chip is touched.
#include "ElfBuilder.h"
#include "FileFormats.h"
#include "MemoryFileWriter.h"
#include "ReferenceBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using reftest::CReferenceBench;
using reftest::Socket;
using testing::HasSubstr;

namespace {

struct MemoryFacts {
    const char* pszName;
    // Where an ELF places it, and at which byte of its section.
    std::uint32_t nSection;
    std::size_t nIndex;
};

constexpr MemoryFacts kMemories[] = {
    {"flash", 0x000000, 0}, {"eeprom", 0x810000, 0}, {"lfuse", 0x820000, 0},     {"hfuse", 0x820000, 1},
    {"efuse", 0x820000, 2}, {"lock", 0x830000, 0},   {"signature", 0x840000, 0}, {"calibration", 0, 0},
};

// What the chip holds before a read or verify, and what a write gives it:
// values that differ from an erased chip's and the factory's, and that keep
// the chip within reach (no fuse that cuts it off, no lock bit that blocks
// the reads).
std::vector<BYTE> FlashBytes()
{
    std::vector<BYTE> bytes(64);
    for (std::size_t n = 0; n < bytes.size(); ++n)
        bytes[n] = static_cast<BYTE>(0x10 + 3 * n);
    return bytes;
}
const std::vector<BYTE> kEeprom = {0xA0, 0xA1, 0x00, 0x7F, 0xA4, 0xA5, 0xA6, 0xA7};
constexpr BYTE kLow = 0xE2;   // the internal 8 MHz oscillator, CKDIV8 unprogrammed
constexpr BYTE kHigh = 0xD7;  // EESAVE programmed
constexpr BYTE kExtended = 0xFD;
constexpr BYTE kLock = 0xEF;  // BLB11 programmed: the flash stays readable

std::vector<BYTE> Bytes(const std::string& strMemory)
{
    if (strMemory == "flash")
        return FlashBytes();
    if (strMemory == "eeprom")
        return kEeprom;
    if (strMemory == "lfuse")
        return {kLow};
    if (strMemory == "hfuse")
        return {kHigh};
    if (strMemory == "efuse")
        return {kExtended};
    if (strMemory == "lock")
        return {kLock};
    return {0x1E, 0x95, 0x0F};
}

simulator::ChipMemory PresetChip(const simulator::ChipFacts& facts)
{
    simulator::ChipMemory chip(facts);
    const std::vector<BYTE> flash = FlashBytes();
    std::copy(flash.begin(), flash.end(), chip.Flash().begin());
    std::copy(kEeprom.begin(), kEeprom.end(), chip.Eeprom().begin());
    chip.SetFuseBytes({kLow, kHigh, kExtended});
    chip.SetLockBits(kLock);
    return chip;
}

// The values of a one-line list as the test reads them, apart from the
// tool's code: decimal, 0x hex, 0-prefixed octal or 0b binary.
std::vector<BYTE> ParsedValues(const std::string& strLine, char chFormat)
{
    std::vector<BYTE> values;
    std::stringstream stream(strLine);
    std::string strValue;
    while (std::getline(stream, strValue, ',')) {
        while (!strValue.empty() && std::isspace(static_cast<unsigned char>(strValue.back())))
            strValue.pop_back();
        int nBase = 10;
        if (chFormat == 'h') {
            EXPECT_TRUE(strValue.starts_with("0x")) << strValue;
            nBase = 16;
        } else if (chFormat == 'b') {
            EXPECT_TRUE(strValue.starts_with("0b")) << strValue;
            strValue = strValue.substr(2);
            nBase = 2;
        } else if (chFormat == 'o') {
            EXPECT_TRUE(strValue == "0" || strValue.starts_with("0")) << strValue;
            nBase = 8;
        }
        values.push_back(static_cast<BYTE>(std::strtoul(strValue.c_str(), nullptr, nBase)));
    }
    return values;
}

// The file a write or verify takes, holding bytes for the memory, in the
// format the letter names (a and none: the format of the letter after it).
std::string InputFile(const MemoryFacts& memory, char chFormat, const std::vector<BYTE>& bytes)
{
    switch (chFormat) {
    case 'i':
    case 'a':
        return FormatMemory(bytes, FileFormat::IntelHex, true);
    case 's':
    case '-':
        return FormatMemory(bytes, FileFormat::SRecord, true);
    case 'r':
        return {bytes.begin(), bytes.end()};
    case 'e': {
        // A program with the memory's section, and others beside it that a
        // write of this memory must leave alone.
        std::vector<BYTE> section(memory.nIndex, 0x00);
        section.insert(section.end(), bytes.begin(), bytes.end());
        elftest::CElfBuilder builder;
        if (memory.nSection != 0)
            builder.Add({0, {0x55, 0xAA}});
        builder.Add({memory.nSection, section});
        if (memory.nSection != 0x820000)
            builder.Add({0x820000, {0x00, 0x00, 0x00}});
        return builder.Bytes();
    }
    default:
        break;
    }
    return {};
}

std::string ImmediateValues(const std::vector<BYTE>& bytes)
{
    std::string strText;
    for (BYTE by : bytes)
        strText += (strText.empty() ? "" : ",") + std::string(by < 0x10 ? "0x0" : "0x") + [&] {
            char szDigits[4];
            std::snprintf(szDigits, sizeof szDigits, "%X", by);
            return std::string(szDigits);
        }();
    return strText;
}

struct UCase {
    MemoryFacts memory;
    char chOperation;
    // The FMT letter; '-': none given.
    char chFormat;
};

std::string CaseName(const UCase& c)
{
    return std::string(c.memory.pszName) + "_" + c.chOperation + "_" +
           (c.chFormat == '-' ? std::string("none") : std::string(1, c.chFormat));
}

void PrintTo(const UCase& c, std::ostream* pStream) { *pStream << CaseName(c); }

std::vector<UCase> Cases()
{
    std::vector<UCase> cases;
    for (const MemoryFacts& memory : kMemories) {
        const std::string strName = memory.pszName;
        const bool bReadOnly = strName == "signature" || strName == "calibration";
        for (char chFormat : std::string("isrdhob-"))
            cases.push_back({memory, 'r', chFormat});
        for (char chOperation : {'w', 'v'}) {
            if (chOperation == 'w' && bReadOnly)
                continue;
            for (char chFormat : std::string("isream-")) {
                // An ELF has no calibration section; avr-libc writes the
                // signature section last byte first.
                if (chFormat == 'e' && bReadOnly)
                    continue;
                cases.push_back({memory, chOperation, chFormat});
            }
        }
    }
    return cases;
}

class ReferenceMemoryTest : public testing::TestWithParam<UCase> {
protected:
    CReferenceBench m_bench;

    ToolRun Run(const QString& strOperation) const
    {
        return m_bench.Run({"-c", "usbasp", "-p", "m328p", "-U", strOperation});
    }

    static QString Operation(const UCase& c, const QString& strFile)
    {
        return QStringLiteral("%1:%2:%3%4")
            .arg(c.memory.pszName)
            .arg(c.chOperation)
            .arg(strFile)
            .arg(c.chFormat == '-' ? QString() : QStringLiteral(":") + c.chFormat);
    }

    // The calibration byte the chip answers, as a read gives it.
    std::vector<BYTE> Calibration() const
    {
        const ToolRun run = Run("calibration:r:-:d");
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        return ParsedValues(run.strOut, 'd');
    }
};

TEST_P(ReferenceMemoryTest, OperationDoesWhatItSaysOnTheChip)
{
    const UCase& c = GetParam();
    const std::string strMemory = c.memory.pszName;
    m_bench.SetChip(Socket::Stick,
                    c.chOperation == 'w' ? simulator::ChipMemory(m_bench.Facts()) : PresetChip(m_bench.Facts()));
    std::vector<BYTE> expected = strMemory == "calibration" ? Calibration() : Bytes(strMemory);
    ASSERT_FALSE(expected.empty());
    if (c.chOperation == 'r') {
        const QString strFile = m_bench.Path("read");
        const ToolRun run = Run(Operation(c, strFile));
        ASSERT_EQ(run.nExit, 0) << run.strErr;
        const std::string strContents = reftest::ReadAll(strFile);
        // An EEPROM read keeps its erased bytes: a backup restores with them.
        if (strMemory == "eeprom")
            expected.resize(m_bench.Part().nEepromBytes, 0xFF);
        if (std::string("dhob").find(c.chFormat) != std::string::npos) {
            EXPECT_EQ(strContents.find('\n'), strContents.size() - 1) << "one line";
            EXPECT_EQ(ParsedValues(strContents, c.chFormat), expected);
            return;
        }
        const FileFormat format = c.chFormat == 'i'   ? FileFormat::IntelHex
                                  : c.chFormat == 's' ? FileFormat::SRecord
                                                      : FileFormat::RawBinary;
        CFileImage image;
        std::string strError;
        ASSERT_TRUE(DecodeProgramFile(strContents, "read", format, nullptr, image, strError)) << strError;
        EXPECT_EQ(image.Of(AvrMemory::Flash).bytes, expected);
        return;
    }
    const QString strFile = c.chFormat == 'm' ? QString::fromStdString(ImmediateValues(expected))
                                              : m_bench.Write("input", InputFile(c.memory, c.chFormat, expected));
    const ToolRun run = Run(Operation(c, strFile));
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    const simulator::ChipMemory chip = m_bench.Chip(Socket::Stick);
    if (c.chOperation == 'w') {
        if (strMemory == "flash")
            EXPECT_TRUE(reftest::FlashHolds(chip.Flash(), expected));
        else if (strMemory == "eeprom")
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), chip.Eeprom().begin()));
        else if (strMemory == "lock")
            EXPECT_EQ(chip.LockBits() & 0x3F, kLock & 0x3F);
        else
            EXPECT_EQ(chip.FuseBytes()[c.memory.nIndex], expected[0]);
        return;
    }
    EXPECT_THAT(run.strErr, HasSubstr("verified against"));
    // One byte off, and the verify fails naming where.
    expected.back() ^= 0x01;
    const QString strWrong = c.chFormat == 'm' ? QString::fromStdString(ImmediateValues(expected))
                                               : m_bench.Write("wrong", InputFile(c.memory, c.chFormat, expected));
    const ToolRun wrong = Run(Operation(c, strWrong));
    EXPECT_EQ(wrong.nExit, 1);
    EXPECT_THAT(wrong.strErr, HasSubstr("verify error at 0x"));
}

INSTANTIATE_TEST_SUITE_P(EveryMemoryOperationAndFormat, ReferenceMemoryTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<UCase>& info) { return CaseName(info.param); });

// What no format can serve: refused before the chip is touched.
TEST(ReferenceMemoryRefusalTest, CombinationsNoFormatServesAreRefusedAndNothingIsTouched)
{
    const struct {
        const char* pszOperation;
        const char* pszError;
    } cases[] = {
        {"flash:r:out:m", "format m is for writes and verifies"},
        {"flash:r:out:a", "format a is for writes and verifies"},
        {"flash:r:out:e", "format e is for writes and verifies"},
        {"flash:r:out.hex:r", "out.hex: its name says Intel HEX, so it is not written as raw binary"},
        {"eeprom:w:in:d", "format d is written by reads only"},
        {"lfuse:v:in:h", "format h is written by reads only"},
        {"signature:w:0x1E:m", "the signature is read only"},
        {"calibration:w:0x80:m", "the calibration is read only"},
        {"fuse:w:0xE2:m", "the ATmega328P has more than one fuse byte"},
        {"lfuse:w:0xE2,0xD9:m", "gives 2 bytes, but the low fuse is one byte"},
        {"lfuse:w:0x1FF:m", "'0x1FF' is not a byte value"},
        {"lfuse:w:012:m", "'012' is not a byte value"},
        {"flash:x:in", "the operation is r (read), w (write) or v (verify), not 'x'"},
        {"flash:w:in:q", "the format is one of i s r e m a d h o b, not 'q'"},
        {"eeprom:w:" QUORIX_ELF_FIXTURES "/atmega328p-plain.elf:e", "holds no EEPROM data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszOperation);
        const CReferenceBench bench;
        const ToolRun run = bench.Run({"-c", "usbasp", "-p", "m328p", "-U", c.pszOperation});
        EXPECT_EQ(run.nExit, 1);
        EXPECT_THAT(run.strErr, HasSubstr(c.pszError));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(bench.StateFile(Socket::Stick)))) << "no chip was touched";
    }
}

// A part with one fuse byte names it "fuse".
TEST(ReferenceMemoryRefusalTest, OneFuseBytePartTakesFuse)
{
    const CReferenceBench bench(*FindPartByName("AT90S4433"));
    const ToolRun write = bench.Run({"-c", "usbasp", "-p", "4433", "-U", "fuse:w:0xDA:m", "-U", "fuse:v:0xDA:m"});
    ASSERT_EQ(write.nExit, 0) << write.strErr;
    EXPECT_EQ(bench.Chip(Socket::Stick).FuseBytes()[0] & 0x1F, 0xDA & 0x1F);
}

}  // namespace
