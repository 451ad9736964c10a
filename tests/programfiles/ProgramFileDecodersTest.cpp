// The program file decoders of the core: real avr-gcc and avr-objcopy
// output places each section in its own memory, the same program gives the
// same flash in every format, each decoder refuses what it cannot place
// naming the file, its line or the ELF's header and why, and the format is
// told from a file's name and contents.
#include "ElfBuilder.h"
#include "FileFormats.h"
#include "Parts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using elftest::CElfBuilder;
using elftest::ElfHeader;
using elftest::Segment;
using testing::HasSubstr;

namespace {

// Feeds program files to the decoders and checks either the bytes of each memory or the text of
// the refusal. Load takes a path through LoadProgramFile and expects success, while Decoded takes
// contents through DecodeProgramFile under the name "f" and expects failure. Real toolchain output
// comes from the fixture directory; damaged or unusual files are written as text or made by the
// Elf helper and then altered by Truncated and WithField. The refusals form one table run by one
// parameterised test, and the later tests cover part limits, address widths, format choice and
// paths that cannot be read.
std::string Fixture(const std::string& strName) { return std::string(QUORIX_ELF_FIXTURES) + "/" + strName; }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a missing fixture shows up in the check that uses its contents.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
// load the caller still gets an image and its own checks go on. Without a format, the name and
// contents decide.
CFileImage Load(const std::string& strPath, std::optional<FileFormat> format = std::nullopt,
                const PartInfo* pPart = nullptr)
{
    CFileImage image;
    std::string strError;
    EXPECT_TRUE(LoadProgramFile(strPath, format, pPart, image, strError)) << strError;
    return image;
}

// Collects the bytes the file itself gave, in address order, and leaves out the filler in gaps.
// Addresses are lost, so a test that cares about placement must check the offsets as well.
std::vector<BYTE> Named(const CMemoryImage& image)
{
    std::vector<BYTE> bytes;
    for (std::size_t n = 0; n < image.Size(); ++n) {
        if (image.Names(n))
            bytes.push_back(image.bytes[n]);
    }
    return bytes;
}

// The counterpart of Load for files that must be refused. It also checks that the image stays
// empty, so that a caller cannot write half a file after an error.
std::string Decoded(const std::string& strContents, FileFormat format, const PartInfo* pPart = nullptr)
{
    CFileImage image;
    std::string strError;
    EXPECT_FALSE(DecodeProgramFile(strContents, "f", format, pPart, image, strError));
    EXPECT_TRUE(image.Empty()) << "a refused file gives nothing";
    return strError;
}

// avr-gcc's ELF: .text and .data in flash (.data loaded after .text, not at
// its SRAM address), .eeprom, .fuse (low, high, extended), .lock and
// .signature each in its own memory.
TEST(ElfFixtureTest, SectionsOfAnAvrGccProgramLandInTheirMemories)
{
    const CFileImage elf = Load(Fixture("atmega328p.elf"));
    // The checks below mean something only for a placed image; an unplaced one gives the same
    // bytes for whichever memory is asked.
    ASSERT_TRUE(elf.Placed());
    const std::string strBinary = ReadAll(Fixture("atmega328p.bin"));
    // The .bin has no addresses, so equality here also shows that the flash starts at 0 and has no
    // gap that the ELF leaves unnamed.
    EXPECT_EQ(Named(elf.Of(AvrMemory::Flash)), std::vector<BYTE>(strBinary.begin(), strBinary.end()));
    // .data's initial values follow .text in the flash.
    const std::vector<BYTE> data = {0xD0, 0xD1, 0xD2, 0xD3};
    // Four initial values, so they must be the last four bytes of the flash image.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), elf.Of(AvrMemory::Flash).bytes.end() - 4));
    EXPECT_EQ(Named(elf.Of(AvrMemory::Eeprom)), (std::vector<BYTE>{0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7}));
    EXPECT_EQ(Named(elf.Of(AvrMemory::Fuses)), (std::vector<BYTE>{0xE2, 0xD9, 0xFF}));
    EXPECT_EQ(Named(elf.Of(AvrMemory::Lock)), std::vector<BYTE>{0xFE});
    // avr-libc's <avr/signature.h> stores the signature last byte first;
    // the section is given as the file holds it.
    EXPECT_EQ(Named(elf.Of(AvrMemory::Signature)), (std::vector<BYTE>{0x0F, 0x95, 0x1E}));
    // The origin is kept for error messages and counts program headers from 0.
    EXPECT_EQ(elf.Origin(AvrMemory::Eeprom), "program header 2");
}

TEST(ElfFixtureTest, ProgramWithoutSectionsGivesOnlyFlash)
{
    const CFileImage elf = Load(Fixture("atmega328p-plain.elf"));
    EXPECT_NE(elf.Of(AvrMemory::Flash).Size(), 0u);
    // An unplaced file would answer for these memories with its flash data; an ELF must say that
    // it has none.
    for (AvrMemory memory : {AvrMemory::Eeprom, AvrMemory::Fuses, AvrMemory::Lock, AvrMemory::Signature})
        EXPECT_FALSE(elf.Has(memory)) << SectionOf(memory).pszName << ": an ELF's flash is never another memory's";
}

// The same program through avr-objcopy: every format gives the ELF's flash.
TEST(ElfFixtureTest, EveryFormatOfOneProgramGivesTheSameFlash)
{
    // Two parts are run, so that the agreement between formats does not rest on one program.
    for (const char* pszPart : {"atmega328p", "attiny2313"}) {
        const std::vector<BYTE> flash = Load(Fixture(std::string(pszPart) + ".elf")).Of(AvrMemory::Flash).bytes;
        for (const char* pszExtension : {".hex", ".srec", ".bin"}) {
            SCOPED_TRACE(std::string(pszPart) + pszExtension);
            const CFileImage other = Load(Fixture(pszPart + std::string(pszExtension)));
            // The converted files hold the flash alone, from address 0, so nothing in them says
            // which memory they are for.
            EXPECT_FALSE(other.Placed());
            EXPECT_EQ(other.Of(AvrMemory::Flash).bytes, flash);
        }
        // avr-objcopy -O ihex of the whole ELF places what the ELF does.
        const CFileImage whole = Load(Fixture(std::string(pszPart) + "-whole.hex"));
        const CFileImage elf = Load(Fixture(std::string(pszPart) + ".elf"));
        ASSERT_TRUE(whole.Placed());
        // Walks the enumeration by value, which relies on its enumerators running from 0 to
        // kAvrMemories - 1.
        for (std::size_t n = 0; n < kAvrMemories; ++n) {
            const auto memory = static_cast<AvrMemory>(n);
            // Compares whole images, so sizes and any filler bytes must agree along with the named
            // data.
            EXPECT_EQ(whole.Of(memory).bytes, elf.Of(memory).bytes) << SectionOf(memory).pszName;
        }
        // Just the start is compared: a HEX file's origin is a text line, and its number depends
        // on how the fixture was written.
        EXPECT_EQ(whole.Origin(AvrMemory::Eeprom).substr(0, 5), "line ");
    }
}

// A file from address 0 only does not say its memory: it is whichever the
// caller writes.
TEST(ElfFixtureTest, EepromFileFromZeroIsTheDataOfWhicheverMemoryIsAsked)
{
    const CFileImage eep = Load(Fixture("atmega328p.eep.hex"));
    EXPECT_FALSE(eep.Placed());
    EXPECT_EQ(Named(eep.Of(AvrMemory::Eeprom)), (std::vector<BYTE>{0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7}));
    // Both memories give the same bytes because the image is unplaced; the caller's choice of
    // memory settles what they are.
    EXPECT_EQ(eep.Of(AvrMemory::Flash).bytes, eep.Of(AvrMemory::Eeprom).bytes);
}

// strError is looked for inside the message, so a row may give just the part it cares about. A
// null pPart means that no part's sizes are applied.
struct RefusalCase {
    const char* pszName;
    FileFormat format;
    std::string strContents;
    std::string strError;
    const PartInfo* pPart = nullptr;
};

void PrintTo(const RefusalCase& c, std::ostream* pStream) { *pStream << c.pszName; }

// The default file is 86 bytes: a 52-byte header, one 32-byte program header at byte 52, and two
// data bytes at byte 84. The offsets and lengths in the refusal table count on this layout.
// Segments are taken by value because each is moved into the builder.
std::string Elf(ElfHeader header, std::vector<Segment> segments = {{0, {0x0C, 0x94}}})
{
    CElfBuilder builder(header);
    for (Segment& segment : segments)
        builder.Add(std::move(segment));
    return builder.Bytes();
}

std::string Truncated(const std::string& strFile, std::size_t nLength) { return strFile.substr(0, nLength); }

// Overwrites one byte of a finished file; nAt must lie inside it. Byte 31 is the top byte of the
// program header offset, so 0x7F there turns 52 into 0x7F000034 = 2130706484. Byte 44 is the low
// byte of the program header count, so 0 there leaves none.
std::string WithField(std::string strFile, std::size_t nAt, BYTE byValue)
{
    strFile[nAt] = static_cast<char>(byValue);
    return strFile;
}

// Must stay above kRefusals: objects at namespace scope are initialised in the order they are
// defined, and the table copies this string.
const std::string kHostObject = ReadAll(Fixture("host.o"));

// A row should break one rule and keep the others, or another refusal may come first.
// SRecordTwice, for one, carries a true checksum: 04 + 00 + 01 + CC = D1, whose complement is 2E.
// Limits are passed by one byte: 0x40001 raw bytes reach offset 0x40000, and 2049 flash bytes
// reach 0x800 on a 2048-byte part. ElfSegmentPastTheEnd has 16 bytes at 84, so it needs 100 but is
// cut at 90. The magic in NotAnElf is split because \x would take the E as another hex digit.
const RefusalCase kRefusals[] = {
    // S-record.
    {"SRecordChecksum", FileFormat::SRecord, "S1050000AABB00\nS9030000FC\n", "f line 1: checksum error"},
    {"SRecordLength", FileFormat::SRecord, "S1060000AABBEF\nS9030000FC\n",
     "f line 1: the record's length does not match its byte count"},
    {"SRecordNoDigit", FileFormat::SRecord, "S10500X0AABB95\n", "f line 1: 'X' in column 7 is not a hex digit"},
    {"SRecordNotARecord", FileFormat::SRecord, "S1050000AABB95\n:00000001FF\n",
     "f line 2: ':' where a record must start with 'S'"},
    {"SRecordReservedType", FileFormat::SRecord, "S4050000AABB95\n", "f line 1: S4 is not an S-record type"},
    {"SRecordBadType", FileFormat::SRecord, "SX050000AABB95\n", "f line 1: 'X' in column 2 is not an S-record type"},
    {"SRecordCountWrong", FileFormat::SRecord, "S1050000AABB95\nS5030002FA\nS9030000FC\n",
     "f line 2: the count record says 2 data records, but 1 come before it"},
    {"SRecordNoEnd", FileFormat::SRecord, "S1050000AABB95\n",
     "f: the file has no end record (S7, S8 or S9), so it may have been cut short"},
    {"SRecordAfterEnd", FileFormat::SRecord, "S9030000FC\nS1050000AABB95\n",
     "f line 2: a record after the end record of line 1"},
    {"SRecordHeaderLate", FileFormat::SRecord, "S1050000AABB95\nS0030000FC\nS9030000FC\n",
     "f line 2: a header record (S0) after the file's first record"},
    {"SRecordTwice", FileFormat::SRecord, "S1050000AABB95\nS1040001CC2E\nS9030000FC\n",
     "f line 2: data at address 0x0001 was already given on line 1"},
    {"SRecordPastFlash", FileFormat::SRecord, "S206040000AABB90\nS804000000FB\n",
     "f line 1: data at address 0x40000: past the 256 KB of flash any part has"},
    {"SRecordInNoMemory", FileFormat::SRecord, "S30708500000AABB3B\nS70500000000FA\n",
     "f line 1: data at address 0x8500000 lies in no AVR memory"},
    {"SRecordShortAddress", FileFormat::SRecord, "S3030000FC\n", "f line 1: the record is too short for its 4-byte"},
    {"SRecordNoData", FileFormat::SRecord, "S00600004844521B\nS9030000FC\n", "f: holds no data"},
    // Intel HEX: its own table lives with quorix-cli's tests; these are the
    // sections above the flash, which this decoder now places.
    {"HexInNoMemory", FileFormat::IntelHex, ":02000004008575\n:0100000011EE\n:00000001FF\n",
     "f line 2: data at address 0x850000 lies in no AVR memory"},
    {"HexFuseSectionPastItsThreeBytes", FileFormat::IntelHex, ":02000004008278\n:0100030011EB\n:00000001FF\n",
     "f line 2: data at address 0x820003 lies in no AVR memory"},
    // Raw binary.
    {"RawEmpty", FileFormat::RawBinary, "", "f: holds no data (the file is empty)"},
    {"RawPastFlash", FileFormat::RawBinary, std::string(0x40001, '\x11'),
     "f: byte offset 0x40000: 262145 bytes, past the 256 KB of flash any part has"},
    // ELF.
    {"NotAnElf", FileFormat::Elf,
     "\x7F"
     "EL",
     "f: not an ELF file"},
    {"ElfOfTheHost", FileFormat::Elf, kHostObject, "f: an ELF for x86-64, not for the AVR: build it with avr-gcc"},
    {"ElfForArm", FileFormat::Elf, Elf({.wMachine = 40}), "f: an ELF for ARM, not for the AVR"},
    {"ElfForAnUnknownMachine", FileFormat::Elf, Elf({.wMachine = 999}), "f: an ELF for machine 999, not for the AVR"},
    {"Elf64Bit", FileFormat::Elf, Elf({.byClass = 2}), "f: a 64-bit ELF, not a 32-bit one as avr-gcc writes"},
    {"ElfBigEndian", FileFormat::Elf, Elf({.byData = 2}), "f: a big-endian ELF, not a little-endian one"},
    {"ElfByteOrderUnknown", FileFormat::Elf, Elf({.byData = 7}), "f: an ELF whose byte order (7)"},
    {"ElfRelocatableObject", FileFormat::Elf, ReadAll(Fixture("atmega328p.o")),
     "f: a relocatable object (.o), not a linked program"},
    {"ElfSharedObject", FileFormat::Elf, Elf({.wType = 3}), "f: a shared object, not a linked program"},
    {"ElfHeaderTruncated", FileFormat::Elf, Truncated(Elf({}), 40), "f: a truncated ELF header: 40 bytes of its 52"},
    {"ElfIdentTruncated", FileFormat::Elf, Truncated(Elf({}), 10), "f: a truncated ELF header: 10 bytes of its 52"},
    {"ElfProgramHeadersTruncated", FileFormat::Elf, Truncated(Elf({}), 70),
     "f: truncated: its 1 program headers at byte 52 run past the file's end (70 bytes)"},
    {"ElfProgramHeadersFarAway", FileFormat::Elf, WithField(Elf({}), 31, 0x7F),
     "f: truncated: its 1 program headers at byte 2130706484 run past the file's end"},
    {"ElfNoProgramHeaders", FileFormat::Elf, WithField(Elf({}), 44, 0), "f: an ELF without program headers"},
    {"ElfSegmentPastTheEnd", FileFormat::Elf, Truncated(Elf({}, {{0, std::vector<BYTE>(16, 1)}}), 90),
     "f: program header 0: its 16 bytes at byte 84 run past the file's end (90 bytes)"},
    {"ElfSegmentInSram", FileFormat::Elf, Elf({}, {{0x800100, {1, 2}}}),
     "f: program header 0: data at address 0x800100 lies in no AVR memory"},
    {"ElfSegmentsOverlapping", FileFormat::Elf, Elf({}, {{0, {1, 2, 3}}, {2, {4}}}),
     "f: program header 1: data at address 0x0002 was already given on program header 0"},
    {"ElfNothingLoaded", FileFormat::Elf, Elf({}, {{0, {1, 2}, 6}}), "f: holds no data: no loadable segment"},
    {"ElfFlashPastThePart", FileFormat::Elf, Elf({}, {{0, std::vector<BYTE>(2049, 0x11)}}),
     "f: program header 0: flash data up to byte 0x800, but the AT90S2313 has 2048 bytes of flash", &DesignPart()},
    {"ElfEepromPastThePart", FileFormat::Elf, Elf({}, {{0, {1}}, {0x810000, std::vector<BYTE>(129, 0x22)}}),
     "f: program header 1: EEPROM data up to byte 0x80, but the AT90S2313 has 128 bytes of EEPROM", &DesignPart()},
    {"ElfFusesThePartLacks", FileFormat::Elf, Elf({}, {{0, {1}}, {0x820000, {0xE2}}}),
     "f: program header 1: 1 fuse bytes, but the AT90S2313 has 0", &DesignPart()},
};

class DecoderRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(DecoderRefusalTest, FileIsRefusedSayingWhereAndWhy)
{
    const RefusalCase& c = GetParam();
    // "f" is the name Decoded passes in, which is why the expected messages begin with it.
    EXPECT_THAT(Decoded(c.strContents, c.format, c.pPart), HasSubstr(c.strError));
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderRefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.pszName; });

// The refusals that a part makes are about that part only: the same file
// decodes for a part large enough, and with no part given.
TEST(ElfPartTest, PartBoundsOnlyWhereThePartIsGiven)
{
    // The same 2049 bytes that the table shows refused for the AT90S2313, one more than its flash
    // holds.
    const std::string strFile = Elf({}, {{0, std::vector<BYTE>(2049, 0x11)}});
    CFileImage image;
    std::string strError;
    EXPECT_TRUE(DecodeProgramFile(strFile, "f", FileFormat::Elf, nullptr, image, strError)) << strError;
    EXPECT_TRUE(DecodeProgramFile(strFile, "f", FileFormat::Elf, FindPartByName("ATmega328P"), image, strError))
        << strError;
    EXPECT_EQ(image.Of(AvrMemory::Flash).Size(), 2049u);
}

TEST(SRecordTest, EveryAddressWidthAndCountRecordPlaceTheirData)
{
    // The data records use 2, 3 and 4 address bytes: 0x0010 and 0x01FFF0 lie in flash, and
    // 0x00810000 is byte 0 of the EEPROM. The S5 record says 3 because the S0 header is not a data
    // record. Lines end in CR LF, which the decoder must accept.
    const std::string strText =
        "S00600004844521B\r\n"
        "S1050010AABB85\r\n"
        "S20601FFF0CCDD60\r\n"
        "S30700810000EEFF8A\r\n"
        "S5030003F9\r\n"
        "S70500000000FA\r\n";
    CFileImage image;
    std::string strError;
    ASSERT_TRUE(DecodeProgramFile(strText, "f", FileFormat::SRecord, nullptr, image, strError)) << strError;
    const CMemoryImage& flash = image.Of(AvrMemory::Flash);
    // The size runs from 0 to the highest byte given, 0x1FFF0 + 2, although just four bytes in
    // that range are named.
    EXPECT_EQ(flash.Size(), 0x1FFF2u);
    EXPECT_EQ(Named(flash), (std::vector<BYTE>{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(flash.bytes[0x10], 0xAA);
    EXPECT_EQ(flash.bytes[0x1FFF0], 0xCC);
    // 0xFF is real data here: a byte equal to the erased value still counts as named when a record
    // gives it.
    EXPECT_EQ(Named(image.Of(AvrMemory::Eeprom)), (std::vector<BYTE>{0xEE, 0xFF}));
    EXPECT_EQ(image.Origin(AvrMemory::Eeprom), "line 4");
}

// shown is what the contents alone suggest, and chosen is the decision once the name is taken into
// account. The rows where they differ show the name winning.
struct FormatCase {
    const char* pszName;
    std::string strContents;
    FileFormat shown;
    FileFormat chosen;
};

TEST(FormatChoiceTest, ContentsAndNamesTellTheFormat)
{
    const std::string strElf = Elf({});
    // ELF contents win over any extension, as renamed.hex shows. Otherwise a known extension
    // decides in either letter case, and the contents decide where there is none. An S must be
    // followed by a plausible type, so "SX" counts as raw binary. The extension is taken from the
    // last path component alone: the .hex in "dir.hex/file" belongs to the directory.
    const FormatCase cases[] = {
        {"x.elf", strElf, FileFormat::Elf, FileFormat::Elf},
        {"renamed.hex", strElf, FileFormat::Elf, FileFormat::Elf},
        {"noname", ":00000001FF\n", FileFormat::IntelHex, FileFormat::IntelHex},
        {"noname", "S9030000FC\n", FileFormat::SRecord, FileFormat::SRecord},
        {"noname", "SX", FileFormat::RawBinary, FileFormat::RawBinary},
        {"noname", "\x0C\x94", FileFormat::RawBinary, FileFormat::RawBinary},
        // A binary whose first byte is ':' (rjmp .+116) keeps its name's word.
        {"vector.BIN", ":\xC0", FileFormat::IntelHex, FileFormat::RawBinary},
        // A damaged HEX file is refused as HEX, never written as binary.
        {"damaged.hex", "\x01garbage", FileFormat::RawBinary, FileFormat::IntelHex},
        {"a.s19", "junk", FileFormat::RawBinary, FileFormat::SRecord},
        {"a.S28", "junk", FileFormat::RawBinary, FileFormat::SRecord},
        {"a.s37", "junk", FileFormat::RawBinary, FileFormat::SRecord},
        {"a.srec", "junk", FileFormat::RawBinary, FileFormat::SRecord},
        {"a.ihex", "junk", FileFormat::RawBinary, FileFormat::IntelHex},
        {"dir.hex/file", "junk", FileFormat::RawBinary, FileFormat::RawBinary},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Views the case's string as bytes without copying, so it must not outlive c.
        const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(c.strContents.data()), c.strContents.size());
        EXPECT_EQ(FormatOfContents(bytes), c.shown);
        EXPECT_EQ(ChooseFormat(c.pszName, bytes), c.chosen);
    }
}

TEST(ProgramFileReadTest, DirectoryMissingFileAndOutputOnlyFormatsAreRefused)
{
    CFileImage image;
    std::string strError;
    // The fixture directory itself serves as the path. Reading a directory as a file would
    // otherwise end in a less helpful error, so the message says what to give instead.
    EXPECT_FALSE(LoadProgramFile(QUORIX_ELF_FIXTURES, std::nullopt, nullptr, image, strError));
    EXPECT_THAT(strError, HasSubstr(": it is a directory: give a program file"));
    EXPECT_FALSE(LoadProgramFile(Fixture("missing.hex"), std::nullopt, nullptr, image, strError));
    // The end of the message is the system's own text for ENOENT.
    EXPECT_THAT(strError, HasSubstr("missing.hex: No such file or directory"));
    // Value lists are for output: even a well-formed one is refused when given as a program file.
    EXPECT_FALSE(DecodeProgramFile("1,2", "f", FileFormat::Decimal, nullptr, image, strError));
    EXPECT_THAT(strError, HasSubstr("f: decimal values are written by reads only"));
}

}  // namespace
