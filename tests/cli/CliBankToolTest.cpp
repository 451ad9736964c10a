// No block of any programmer crosses a 64K-word bank of the ATmega2560's
// flash or wraps: a file whose data runs across 0x20000 from off a block
// boundary is compared byte by byte where it lies, through every programmer
// the simulated PC has, so a chip that holds other bytes past 0x20000 (and
// the file's upper bytes at 0x00000, where a wrapped read would look) is
// told as a verify error at 0x20000, never as matching.
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using testing::HasSubstr;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);

// One Intel HEX record of this type and these bytes at nOffset.
std::string Record(unsigned nType, unsigned nOffset, const std::vector<unsigned>& bytes)
{
    char szField[16];
    unsigned nSum = static_cast<unsigned>(bytes.size()) + (nOffset >> 8) + (nOffset & 0xFF) + nType;
    std::snprintf(szField, sizeof szField, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()), nOffset, nType);
    std::string strLine = szField;
    for (unsigned nByte : bytes) {
        std::snprintf(szField, sizeof szField, "%02X", nByte);
        strLine += szField;
        nSum += nByte;
    }
    std::snprintf(szField, sizeof szField, "%02X\n", (0x100 - (nSum & 0xFF)) & 0xFF);
    return strLine + szField;
}

std::vector<unsigned> Bytes(unsigned nFirst, unsigned nCount)
{
    std::vector<unsigned> bytes;
    for (unsigned n = 0; n < nCount; ++n)
        bytes.push_back(nFirst + n);
    return bytes;
}

const std::string kEnd = ":00000001FF\n";

// An extended linear address record: data from nUpper * 64 KB on.
std::string Upper(unsigned nUpper) { return Record(4, 0, {nUpper >> 8, nUpper & 0xFF}); }

struct BankCase {
    const char* pszName;
    QStringList programmer;
};

class BankToolTest : public testing::TestWithParam<BankCase> {};

TEST_P(BankToolTest, AVerifyAcrossTheBankComparesEveryByteWhereItLies)
{
    const CToolHome home;
    const QStringList base = QStringList{"--simulate=ATmega2560"} + GetParam().programmer;
    // What the chip holds: the file's upper bytes at 0x00000, zeros at
    // 0x20000, and the file's lower bytes where the file has them.
    const QString strChip =
        home.Write("chip.hex", Upper(0) + Record(0, 0x0000, Bytes(0x18, 8)) + Upper(1) +
                                   Record(0, 0xFFF8, Bytes(0x10, 8)) + Upper(2) + Record(0, 0x0000, {0x00}) + kEnd);
    const ToolRun written = home.Run(kTool, base + QStringList{"program", strChip});
    ASSERT_EQ(written.nExit, 0) << written.strErr;
    const QString strFile = home.Write("file.hex", Upper(1) + Record(0, 0xFFF8, Bytes(0x10, 8)) + Upper(2) +
                                                       Record(0, 0x0000, Bytes(0x18, 8)) + kEnd);
    const ToolRun verified = home.Run(kTool, base + QStringList{"verify", strFile});
    EXPECT_EQ(verified.nExit, 1) << verified.strOut;
    EXPECT_THAT(verified.strErr, HasSubstr("verify error at 0x20000: read 0x00, expected 0x18"));
    const ToolRun programmed = home.Run(kTool, base + QStringList{"program", strFile});
    EXPECT_EQ(programmed.nExit, 1) << programmed.strOut;
    EXPECT_THAT(programmed.strOut, testing::Not(HasSubstr("verified")));
}

INSTANTIATE_TEST_SUITE_P(Programmers, BankToolTest,
                         testing::Values(BankCase{"Cable", {}},
                                         BankCase{"Arduino", {"--programmer", "arduino", "--port", "/dev/ttyACM0"}},
                                         BankCase{"SerialCable", {"--cable", "ponyser"}},
                                         BankCase{"Usbasp", {"--programmer", "usbasp"}},
                                         BankCase{"Usbtiny", {"--programmer", "usbtiny"}},
                                         BankCase{"AvrispMk2", {"--programmer", "avrispmkii"}},
                                         BankCase{"Stk500v2", {"--programmer", "stk500v2", "--port", "/dev/ttyACM1"}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
