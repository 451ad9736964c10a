// quorix-cli's HEX files as a user hands them over: records land where their
// extended addresses put them or the file is refused naming its line, the
// bytes a file leaves out stay erased, and only named bytes are compared.
#include "HexText.h"
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using hextest::kEndRecord;
using hextest::Record;
using testing::HasSubstr;

namespace {

constexpr BYTE kExtendedSegment = 2;
constexpr BYTE kExtendedLinear = 4;

std::string Lines(std::initializer_list<std::string> records)
{
    std::string strText;
    for (const std::string& strRecord : records)
        strText += strRecord + "\n";
    return strText;
}

std::string ExtendedLinear(UINT nUpper)
{
    return Record(kExtendedLinear, 0, {static_cast<BYTE>(nUpper >> 8), static_cast<BYTE>(nUpper)});
}

// 256 KB of data in records of 16: the largest image a file may hold.
std::string WholeSpace()
{
    std::string strText;
    for (UINT nAddress = 0; nAddress < 0x40000; nAddress += 16) {
        if (nAddress % 0x10000 == 0)
            strText += ExtendedLinear(nAddress >> 16) + "\r\n";
        strText +=
            Record(hextest::kDataRecord, nAddress & 0xFFFF, std::vector<BYTE>(16, static_cast<BYTE>(nAddress >> 4))) +
            "\r\n";
    }
    return strText + kEndRecord + "\r\n";
}

QString Tool() { return QStringLiteral(QUORIX_CLI_TOOL); }

struct RefusedCase {
    const char* pszName;
    const char* pszCommand;
    std::string strText;
    std::string strError;
};

void PrintTo(const RefusedCase& c, std::ostream* pStream) { *pStream << c.pszName; }

const std::string kOne = Record(hextest::kDataRecord, 0, {0x11});

const RefusedCase kRefusedCases[] = {
    {"EepromSectionInAFlashFile", "program", Lines({kOne, ExtendedLinear(0x81), kOne, kEndRecord}),
     " line 3: data at address 0x810000 is the EEPROM section of an avr-gcc program (0x810000 and up), not flash: make "
     "the flash file with 'avr-objcopy -O ihex -R .eeprom', and write the EEPROM from this file with eeprom-write\n"},
    {"LinearAddressPastTheFlash", "auto", Lines({ExtendedLinear(4), Record(0, 0x20, {1, 2}), kEndRecord}),
     " line 2: data at address 0x40020: past the 256 KB of flash any part has"},
    {"SegmentAddressPastTheFlash", "verify", Lines({kOne, Record(kExtendedSegment, 0, {0x40, 0x00}), kOne, kEndRecord}),
     " line 3: data at address 0x40000: past the 256 KB"},
    {"RecordRunningPastTheFlash", "program", Lines({ExtendedLinear(3), Record(0, 0xFFFF, {1, 2}), kEndRecord}),
     " line 2: data at address 0x40000: past the 256 KB"},
    {"EepromDataNeitherHereNorInTheSection", "eeprom-write", Lines({ExtendedLinear(2), kOne, kEndRecord}),
     ": data at address 131072: the AT90S2313's EEPROM has 128 bytes (0-127)"},
    {"NotAHexDigit", "program", Lines({kOne, ":0100000G11EE", kEndRecord}),
     " line 2: 'G' in column 9 is not a hex digit"},
    {"ControlCharacter", "program",
     Lines({kOne,
            std::string(":01000000\x01"
                        "1EE"),
            kEndRecord}),
     " line 2: the byte 0x01 in column 10 is not a hex digit"},
    {"TextBeforeTheStartCode", "program", Lines({"x" + kOne, kEndRecord}), " line 1: 'x' where a record must start"},
    {"UnknownRecordType", "program", Lines({kOne, Record(6, 0, {}), kEndRecord}),
     " line 2: record type 0x06 is not an Intel HEX record type"},
    {"ChecksumError", "program", Lines({kOne, ":0100000011EF", kEndRecord}), " line 2: checksum error"},
    {"LengthNotItsCount", "program", Lines({kOne, ":0200000011ED", kEndRecord}),
     " line 2: the record's length does not match its byte count"},
    {"NoEndRecord", "program", Lines({kOne, Record(0, 1, {0x22})}),
     ": the file has no end record (:00000001FF), so it may have been cut short"},
    {"RecordAfterTheEnd", "program", Lines({kOne, kEndRecord, Record(0, 1, {0x22})}),
     " line 3: a record after the end record of line 2"},
    {"RecordsOverlapping", "program",
     Lines({Record(0, 0x10, {1, 2, 3, 4}), kOne, ExtendedLinear(0), Record(0, 0x12, {5}), kEndRecord}),
     " line 4: data at address 0x0012 was already given on line 1"},
    {"EepromSectionRecordsOverlapping", "eeprom-write",
     Lines({ExtendedLinear(0x81), Record(0, 0, {1, 2}), Record(0, 1, {3}), kEndRecord}),
     " line 3: data at address 0x810001 was already given on line 2"},
    // A file this large is allowed: the detected part is what refuses it.
    {"WholeSpaceIsForThePartToRefuse", "program", WholeSpace(),
     ": data up to byte 0x3FFFF, but the AT90S2313 has 2048 bytes of flash; nothing was written"},
};

// The ATmega2560's flash past 128 KB, given by extended linear address
// records: programmed and verified across the bank boundary.
TEST(HexBanksTest, Atmega2560FileAcrossTheBanksIsProgrammedAndVerified)
{
    const CToolHome home;
    const auto data = [](BYTE byFirst) {
        std::vector<BYTE> bytes(16);
        for (std::size_t n = 0; n < bytes.size(); ++n)
            bytes[n] = static_cast<BYTE>(byFirst + n);
        return bytes;
    };
    // The last 16 bytes of bank 0, the first and the last of bank 1.
    const QString strFile = home.Write(
        "banks.hex", Lines({ExtendedLinear(1), Record(hextest::kDataRecord, 0xFFF0, data(0x10)), ExtendedLinear(2),
                            Record(hextest::kDataRecord, 0x0000, data(0x40)), ExtendedLinear(3),
                            Record(hextest::kDataRecord, 0xFFF0, data(0x80)), kEndRecord}));
    const ToolRun run = home.Run(Tool(), {"--simulate=ATmega2560", "auto", strFile});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    const ToolRun verify = home.Run(Tool(), {"--simulate=ATmega2560", "verify", strFile});
    EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    // Written a bank lower, bank 1's first bytes would be at 0.
    const QString strLow =
        home.Write("low.hex", Lines({Record(hextest::kDataRecord, 0x0000, std::vector<BYTE>(16, 0xFF)), kEndRecord}));
    const ToolRun low = home.Run(Tool(), {"--simulate=ATmega2560", "verify", strLow});
    EXPECT_EQ(low.nExit, 0) << low.strErr;
}

class HexRefusedTest : public testing::TestWithParam<RefusedCase> {
protected:
    CToolHome m_home;
};

// Refused before the chip is touched: the flash stays what it was.
TEST_P(HexRefusedTest, FileIsRefusedNamingTheLineAndNothingIsWritten)
{
    const RefusedCase& c = GetParam();
    const QString strFile = m_home.Write("file.hex", c.strText);
    const ToolRun run = m_home.Run(Tool(), {"--simulate", c.pszCommand, strFile});
    EXPECT_EQ(run.nExit, 2) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr(strFile.toStdString() + c.strError));
    const ToolRun blank = m_home.Run(Tool(), {"--simulate", "blank"});
    EXPECT_EQ(blank.nExit, 0) << blank.strErr;
}

INSTANTIATE_TEST_SUITE_P(Files, HexRefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.pszName; });

// The files a user may name by mistake: each refused with the real reason.
TEST(HexFileNameTest, DirectoryAndOverlongNameSaySo)
{
    CToolHome home;
    const struct {
        QString strFile;
        std::string strError;
    } cases[] = {
        {home.Dir(), ": it is a directory: give a program file (HEX, ELF, S-record or binary)"},
        {home.Path(QString(300, 'n')), ": the name is too long"},
        {home.Path("missing.hex"), ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strFile.toStdString());
        const ToolRun run = home.Run(Tool(), {"--simulate", "program", c.strFile});
        EXPECT_EQ(run.nExit, 2);
        EXPECT_THAT(run.strErr, HasSubstr(c.strFile.toStdString() + c.strError));
    }
}

// What each file places, checked through a plain file that names the same
// bytes without extended addresses.
struct PlacedCase {
    const char* pszName;
    const char* pszCommand;
    std::string strText;
    const char* pszCheckCommand;
    std::string strCheckText;
};

void PrintTo(const PlacedCase& c, std::ostream* pStream) { *pStream << c.pszName; }

const PlacedCase kPlacedCases[] = {
    {"SegmentAddress", "program",
     Lines({Record(kExtendedSegment, 0, {0x00, 0x10}), Record(0, 0x04, {0x5A, 0xA5}), kEndRecord}), "verify",
     Lines({Record(0, 0x104, {0x5A, 0xA5}), kEndRecord})},
    // Old Macintosh editors end lines with CR alone; line numbers still
    // count one per record.
    {"CarriageReturnsAlone", "program", Record(0, 0x20, {0x5A, 0xA5}) + "\r" + kEndRecord + "\r", "verify",
     Lines({Record(0, 0x20, {0x5A, 0xA5}), kEndRecord})},
    {"LinearAddressOfZero", "auto", Lines({ExtendedLinear(0), Record(0, 0x7FE, {0x12, 0x34}), kEndRecord}), "verify",
     Lines({Record(0, 0x7FE, {0x12, 0x34}), kEndRecord})},
    // avr-objcopy -O ihex of a whole program: eeprom-write takes the
    // EEPROM section and leaves the program's flash out.
    {"WholeProgramToTheEeprom", "eeprom-write",
     Lines({Record(0, 0, {0x0C, 0x94, 0x2A, 0x00}), ExtendedLinear(0x81), Record(0, 0x10, {0xC3, 0x3C}), kEndRecord}),
     "eeprom-write", Lines({Record(0, 0x10, {0xC3, 0x3C}), kEndRecord})},
};

class HexPlacedTest : public testing::TestWithParam<PlacedCase> {
protected:
    CToolHome m_home;
};

TEST_P(HexPlacedTest, RecordsLandWhereTheirAddressesSay)
{
    const PlacedCase& c = GetParam();
    const ToolRun run = m_home.Run(Tool(), {"--simulate", c.pszCommand, m_home.Write("file.hex", c.strText)});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    if (std::string(c.pszCheckCommand) == "eeprom-write") {
        // The EEPROM's bytes, read into a backup that names every one.
        const QString strBackup = m_home.Path("backup.hex");
        ASSERT_EQ(m_home.Run(Tool(), {"--simulate", "eeprom-read", strBackup}).nExit, 0);
        std::vector<BYTE> expected(16, 0xFF);
        expected[0] = 0xC3;
        expected[1] = 0x3C;
        QFile backup(strBackup);
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_THAT(backup.readAll().toStdString(), HasSubstr(Record(0, 0x10, expected)));
        return;
    }
    const ToolRun check =
        m_home.Run(Tool(), {"--simulate", c.pszCheckCommand, m_home.Write("plain.hex", c.strCheckText)});
    EXPECT_EQ(check.nExit, 0) << check.strErr;
}

INSTANTIATE_TEST_SUITE_P(Files, HexPlacedTest, testing::ValuesIn(kPlacedCases),
                         [](const testing::TestParamInfo<PlacedCase>& info) { return info.param.pszName; });

// A file with a gap: auto over a programmed chip leaves the gap erased, read
// gives it back as 0xFF, and verify compares only the bytes a file names.
TEST(HexGapTest, GapsStayErasedAndOnlyNamedBytesAreCompared)
{
    CToolHome home;
    const std::vector<BYTE> ones(16, 0x11);
    ASSERT_EQ(home.Run(Tool(), {"--simulate", "program",
                                home.Write("full.hex", Lines({Record(0, 0, ones), Record(0, 0x10, ones),
                                                              Record(0, 0x20, ones), kEndRecord}))})
                  .nExit,
              0);
    const std::vector<BYTE> head = {0x01, 0x02, 0x03, 0x04};
    const ToolRun gap =
        home.Run(Tool(), {"--simulate", "auto",
                          home.Write("gap.hex", Lines({Record(0, 0, head), Record(0, 0x20, head), kEndRecord}))});
    ASSERT_EQ(gap.nExit, 0) << gap.strErr;
    EXPECT_THAT(gap.strOut, HasSubstr("verified 8 bytes"));

    const QString strRead = home.Path("read.hex");
    ASSERT_EQ(home.Run(Tool(), {"--simulate", "read", strRead}).nExit, 0);
    QFile read(strRead);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    std::vector<BYTE> first(16, 0xFF);
    std::copy(head.begin(), head.end(), first.begin());
    EXPECT_EQ(read.readAll().toStdString(), Lines({Record(0, 0, first), Record(0, 0x10, std::vector<BYTE>(16, 0xFF)),
                                                   Record(0, 0x20, head), kEndRecord}));

    struct {
        std::string strText;
        int nExit;
        std::string strOut;
    } const checks[] = {
        // Names only the second group: the first is not compared.
        {Lines({Record(0, 0x20, head), kEndRecord}), 0, "Flash matches"},
        // Names a byte of the gap as programmed: the erased byte differs.
        {Lines({Record(0, 0x10, {0x11}), kEndRecord}), 1, "verify error at 0x0010: read 0xFF, expected 0x11"},
    };
    for (const auto& check : checks) {
        const ToolRun verify = home.Run(Tool(), {"--simulate", "verify", home.Write("check.hex", check.strText)});
        EXPECT_EQ(verify.nExit, check.nExit);
        EXPECT_THAT(verify.strOut + verify.strErr, HasSubstr(check.strOut));
    }
}

}  // namespace
