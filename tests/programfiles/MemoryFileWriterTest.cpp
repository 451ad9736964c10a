// The files a read writes: every format read back by its decoder gives the
// memory again (trailing erased bytes left out unless the whole memory is
// kept), the value lists are the one line they promise, and a name whose
// extension says one format never receives another.
#include "FileFormats.h"
#include "MemoryFileWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using testing::HasSubstr;

namespace {

// Writes memories out through FormatMemory, FormatSRecord and SaveMemoryFile and checks the result
// against a decoder or against exact text. Counting makes the longer test memories, kMemories
// lists them all, and the parameterised round trip sends each through three formats, trimmed and
// whole, and back through DecodeProgramFile. The other tests stand alone: they pin record text,
// value lists, the choice of format by name, and what reaches a file or a stream.
std::vector<BYTE> Counting(std::size_t nCount, std::size_t nErasedTail = 0)
{
    std::vector<BYTE> memory(nCount + nErasedTail, 0xFF);
    // The pattern wraps to 0xFF at n = 146 (146 * 7 + 1 = 1023 = 0x3FF), and such a byte becomes
    // 0x00. An 0xFF at the end of the counted bytes would pass for erased and be trimmed with the
    // tail.
    for (std::size_t n = 0; n < nCount; ++n)
        memory[n] = static_cast<BYTE>(n * 7 + 1) == 0xFF ? 0x00 : static_cast<BYTE>(n * 7 + 1);
    return memory;
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
struct RoundTripCase {
    const char* pszName;
    std::vector<BYTE> memory;
};

// The large sizes sit on address limits: 0x10000 bytes end at 0xFFFF, the last 16-bit address, and
// 0x10010 bytes need wider addresses in the HEX and S-record text. 0x40000 bytes fill the 256 KB
// the decoders accept.
const RoundTripCase kMemories[] = {
    {"OneByte", {0x5A}},
    {"OddLength", Counting(37)},
    {"ErasedTail", Counting(100, 28)},
    {"ErasedInTheMiddle", {0x01, 0xFF, 0xFF, 0x02}},
    {"AllErased", std::vector<BYTE>(64, 0xFF)},
    {"Exactly64K", Counting(0x10000)},
    {"PastOneBank", Counting(0x10010)},
    // The ATmega2560's whole flash.
    {"Whole256K", Counting(0x40000)},
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class WriterRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WriterRoundTripTest, EveryWriterIsReadBackByItsDecoderToTheSameMemory)
{
    const std::vector<BYTE>& memory = GetParam().memory;
    std::size_t nUsed = memory.size();
    // Works out the trimmed length independently of the writer: ErasedTail goes from 128 to 100,
    // ErasedInTheMiddle stays at 4 because its last byte is 0x02, and AllErased drops to 0.
    while (nUsed > 0 && memory[nUsed - 1] == 0xFF)
        --nUsed;
    for (FileFormat format : {FileFormat::IntelHex, FileFormat::SRecord, FileFormat::RawBinary}) {
        for (bool bWhole : {false, true}) {
            SCOPED_TRACE(std::string(FileFormatName(format)) + (bWhole ? ", whole" : ""));
            const std::string strText = FormatMemory(memory, format, bWhole);
            const std::size_t nExpected = bWhole ? memory.size() : nUsed;
            CFileImage image;
            std::string strError;
            const bool bDecoded = DecodeProgramFile(strText, "f", format, nullptr, image, strError);
            if (nExpected == 0) {
                // Nothing to write: the file says so, and holds no data.
                EXPECT_FALSE(bDecoded);
                EXPECT_THAT(strError, HasSubstr("holds no data"));
                continue;
            }
            ASSERT_TRUE(bDecoded) << strError;
            EXPECT_FALSE(image.Placed());
            EXPECT_EQ(image.Of(AvrMemory::Flash).bytes, std::vector<BYTE>(memory.begin(), memory.begin() + nExpected));
            // Erased bytes inside the written range must be named by the file too, not just filled
            // in by the decoder: ErasedInTheMiddle has to give 4 named bytes, not 2.
            EXPECT_EQ(
                std::count(image.Of(AvrMemory::Flash).named.begin(), image.Of(AvrMemory::Flash).named.end(), true),
                static_cast<long>(nExpected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Memories, WriterRoundTripTest, testing::ValuesIn(kMemories),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.pszName; });

// The S-records themselves, worked out by hand: S0 header, S1 data with
// its 16-bit address, S5 count, S9 end; past 64 KB S2 and S8.
TEST(SRecordWriterTest, RecordsAreTheOnesWorkedOutByHand)
{
    // The last byte of a record is the ones' complement of the sum of the bytes after its type: 05
    // + 00 + 00 + AA + BB = 0x16A, whose low byte 6A gives 95.
    EXPECT_EQ(FormatSRecord(std::vector<BYTE>{0xAA, 0xBB}),
              "S009000071756F7269784E\nS1050000AABB95\nS5030001FB\nS9030000FC\n");
    // One byte past 64 KB, with its last byte set, so that the final record needs the 24-bit
    // address 0x010000.
    std::vector<BYTE> big(0x10001, 0xFF);
    big[0x10000] = 0x11;
    const std::string strBig = FormatSRecord(big);
    EXPECT_THAT(strBig, HasSubstr("\nS20501000011E8\n"));
    EXPECT_THAT(strBig, HasSubstr("\nS804000000FB\n"));
    // The count is 0x1001 = 4097 records: 4096 of 16 bytes for the first 64 KB, erased though they
    // are, and one for the last byte.
    EXPECT_THAT(strBig, HasSubstr("\nS5031001EB\n"));
}

TEST(ValueListTest, EachBaseIsOneLineOfCommaSeparatedValues)
{
    const std::vector<BYTE> memory = {0x00, 0x07, 0x80, 0xFF};
    EXPECT_EQ(FormatMemory(memory, FileFormat::Decimal, true), "0,7,128,255\n");
    EXPECT_EQ(FormatMemory(memory, FileFormat::Hexadecimal, true), "0x00,0x07,0x80,0xff\n");
    // Octal and binary values are not padded, and zero is a plain 0 in octal; hexadecimal above
    // has two lower-case digits for each byte.
    EXPECT_EQ(FormatMemory(memory, FileFormat::Octal, true), "0,07,0200,0377\n");
    EXPECT_EQ(FormatMemory(memory, FileFormat::Binary, true), "0b0,0b111,0b10000000,0b11111111\n");
    // A flash read leaves out the erased bytes at its end.
    EXPECT_EQ(FormatMemory(memory, FileFormat::Decimal, false), "0,7,128\n");
}

TEST(OutputFormatTest, NameChoosesWhereNoFormatIsGivenAndNeverReceivesAnother)
{
    struct Case {
        const char* pszPath;
        std::optional<FileFormat> asked;
        bool bChosen;
        // The format is set on a refusal as well: to the one asked for, or to the one the name
        // says where none was asked.
        FileFormat expected;
    };
    const Case cases[] = {
        {"back.bin", std::nullopt, true, FileFormat::RawBinary},
        {"back.srec", std::nullopt, true, FileFormat::SRecord},
        {"back.HEX", std::nullopt, true, FileFormat::IntelHex},
        {"back", std::nullopt, true, FileFormat::Decimal},
        {"-", std::nullopt, true, FileFormat::Decimal},
        {"-", FileFormat::Hexadecimal, true, FileFormat::Hexadecimal},
        {"back.txt", FileFormat::Octal, true, FileFormat::Octal},
        {"back.hex", FileFormat::IntelHex, true, FileFormat::IntelHex},
        {"back.hex", FileFormat::RawBinary, false, FileFormat::RawBinary},
        {"back.bin", FileFormat::Hexadecimal, false, FileFormat::Hexadecimal},
        {"back.elf", std::nullopt, false, FileFormat::Elf},
        {"back", FileFormat::Elf, false, FileFormat::Elf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszPath);
        // Set anew for each case, so that no result carries over from the case before.
        FileFormat format = FileFormat::IntelHex;
        std::string strError;
        // Decimal is the fallback, taken where neither the caller nor the extension names a
        // format, as for "back" and "-".
        EXPECT_EQ(ChooseOutputFormat(c.pszPath, c.asked, FileFormat::Decimal, format, strError), c.bChosen) << strError;
        EXPECT_EQ(format, c.expected);
        if (!c.bChosen) {
            EXPECT_THAT(strError, HasSubstr(c.pszPath));
        }
    }
    FileFormat format = FileFormat::IntelHex;
    std::string strError;
    ChooseOutputFormat("back.hex", FileFormat::RawBinary, FileFormat::Decimal, format, strError);
    EXPECT_EQ(strError,
              "back.hex: its name says Intel HEX, so it is not written as raw binary: choose a name that "
              "fits (or no extension)");
}

TEST(SaveMemoryFileTest, FileIsReplacedAndDashIsTheStreamGiven)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorix-writer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string strPath = (dir / "back.bin").string();
    std::string strError;
    ASSERT_TRUE(SaveMemoryFile(strPath, FileFormat::RawBinary, std::vector<BYTE>{1, 2, 0xFF}, false, nullptr, strError))
        << strError;
    std::ifstream file(strPath, std::ios::binary);
    // The memory is not kept whole here, so its trailing 0xFF is dropped and two bytes reach the
    // file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string("\x01\x02", 2));

    std::FILE* pStream = std::tmpfile();
    ASSERT_NE(pStream, nullptr);
    ASSERT_TRUE(SaveMemoryFile("-", FileFormat::Hexadecimal, std::vector<BYTE>{0x3F}, true, pStream, strError));
    // A stream open for update must be repositioned between writing and reading; this also goes
    // back to the line just written.
    std::rewind(pStream);
    char szLine[16] = {};
    ASSERT_NE(std::fgets(szLine, sizeof szLine, pStream), nullptr);
    EXPECT_STREQ(szLine, "0x3f\n");
    std::fclose(pStream);

    // A directory cannot be opened as an output file, which gives a failure that does not depend
    // on permissions.
    EXPECT_FALSE(SaveMemoryFile(dir.string(), FileFormat::RawBinary, std::vector<BYTE>{1}, true, nullptr, strError));
    EXPECT_THAT(strError, HasSubstr(dir.string() + ": "));
    std::filesystem::remove_all(dir);
}

}  // namespace
