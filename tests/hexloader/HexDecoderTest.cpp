// The Intel HEX decoder on its own: a text, an image and an end index, with
// every message it shows recorded.
#include "HexDecoder.h"
#include "HexText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace hextest;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Bytes the decoder finds in the image before it starts: anything it does
// not write must still read this afterwards.
constexpr BYTE kUntouched = 0xA5;

struct Written {
    UINT nIndex;
    std::vector<BYTE> data;
};

std::vector<BYTE> UntouchedImageWith(const std::vector<Written>& writes)
{
    std::vector<BYTE> image(kImageSize, kUntouched);
    for (const Written& written : writes)
        std::copy(written.data.begin(), written.data.end(), image.begin() + written.nIndex);
    return image;
}

std::vector<BYTE> Sequence(BYTE byFirst, size_t nCount)
{
    std::vector<BYTE> bytes(nCount);
    for (size_t i = 0; i < nCount; ++i)
        bytes[i] = static_cast<BYTE>(byFirst + i);
    return bytes;
}

// nCount characters that hold no start code: every byte value but the colon,
// over and over.
std::string Filler(size_t nCount)
{
    std::string strText;
    for (unsigned n = 0; strText.size() < nCount; n = (n + 1) % 256) {
        if (n != ':')
            strText += static_cast<char>(n);
    }
    return strText;
}

class HexDecoderTest : public testing::Test {
protected:
    // The decoder sees an exactly sized copy of text, so a read past its
    // end is a heap overflow for AddressSanitizer as well as a wrong result.
    int Decode(const std::string& strText)
    {
        const std::vector<BYTE> text(strText.begin(), strText.end());
        return Decode(std::span<const BYTE>(text));
    }

    int Decode(std::span<const BYTE> text)
    {
        CHexDecoder decoder(text, m_image, m_nLastAddress,
                            [this](const std::string& strText) { m_messages.push_back(strText); });
        return decoder.ParseHexFile();
    }

    std::vector<BYTE> m_image = std::vector<BYTE>(kImageSize, kUntouched);
    UINT m_nLastAddress = 0;
    std::vector<std::string> m_messages;
};

// Whole texts with what they must leave behind.
struct DecodeCase {
    const char* pszName;
    std::string strText;
    int nResult;
    std::vector<std::string> messages;
    std::vector<Written> writes;
    UINT nLastAddress;
};

const std::string kSixteenAt0x10 = ":10001000101112131415161718191A1B1C1D1E1F68";
const std::string kTwoAt0x10 = ":02001000ABCD76";

const DecodeCase kDecodeCases[] = {
    {"EndRecordOnly", kEndRecord + "\r\n", 1, {}, {}, 0},
    {"SixteenBytesAt0x10", kSixteenAt0x10 + "\r\n" + kEndRecord + "\r\n", 1, {}, {{0x10, Sequence(0x10, 16)}}, 31},
    {"DescendingRecordsEndAtTheHighestIndex",
     ":10002000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF58\n:10000000B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF78\n" + kEndRecord,
     1,
     {},
     {{0x20, Sequence(0xA0, 16)}, {0x00, Sequence(0xB0, 16)}},
     0x2F},
    {"LowerRecordBetweenKeepsTheHighestIndex",
     ":10002000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF58\n:04000800C0C1C2C3EE\n" + kSixteenAt0x10 + "\n" + kEndRecord,
     1,
     {},
     {{0x20, Sequence(0xA0, 16)}, {0x08, Sequence(0xC0, 4)}, {0x10, Sequence(0x10, 16)}},
     0x2F},
    {"ByteCountZeroStoresNothing", kTwoAt0x10 + "\n:00010000FF\n" + kEndRecord, 1, {}, {{0x10, {0xAB, 0xCD}}}, 0x11},
    {"ByteCountZeroAtAddressZero", ":0000000000\n" + kEndRecord, 1, {}, {}, 0},
    {"ByteCountZeroAtTheTopAddress", ":00FFFF0002\n" + kEndRecord, 1, {}, {}, 0},
    {"ChecksumErrorAfterGoodRecord",
     kTwoAt0x10 + "\r\n:02002000123497\r\n" + kEndRecord + "\r\n",
     0,
     {kChecksumError},
     {{0x10, {0xAB, 0xCD}}},
     0x11},
    {"ChecksumErrorOnEndRecord", kTwoAt0x10 + "\r\n:00000001FE\r\n", 0, {kChecksumError}, {{0x10, {0xAB, 0xCD}}}, 0x11},
    {"ChecksumErrorOnFirstRecord", ":02001000ABCD77\r\n" + kEndRecord, 0, {kChecksumError}, {}, 0},
    {"ExtendedAddressesOfZeroLeaveDataInPlace",
     ":020000020000FC\n:0400000300003800C1\n:020000040000FA\n:04000005000000CD2A\n" + kTwoAt0x10 + "\n" + kEndRecord,
     1,
     {},
     {{0x10, {0xAB, 0xCD}}},
     0x11},
    {"ExtendedSegmentAddressMovesLaterRecords",
     kTwoAt0x10 + "\n:0200000200708C\n" + kTwoAt0x10 + "\n" + kEndRecord,
     1,
     {},
     {{0x10, {0xAB, 0xCD}}, {0x710, {0xAB, 0xCD}}},
     0x711},
    {"ExtendedSegmentAddressBeyondTheFlashFailsTheLoad",
     kTwoAt0x10 + "\n:020000021000EC\n" + kTwoAt0x10 + "\n" + kEndRecord,
     0,
     {"The file does not fit the device's flash (2048 bytes): the record at address 0x10010 reaches beyond it."},
     {{0x10, {0xAB, 0xCD}}},
     0x11},
    {"EepromSectionFailsTheLoad",
     ":02000004008179\n" + kTwoAt0x10 + "\n" + kEndRecord,
     0,
     {"The file does not fit the device's flash (2048 bytes): the record at address 0x810010 reaches beyond it."},
     {},
     0},
    {"UnknownRecordTypeHasNoEffect", ":021234060102AF\n:000000FF01\n" + kEndRecord, 1, {}, {}, 0},
    {"EndRecordDataIsDropped", ":0100000155A9\n", 1, {}, {}, 0},
    {"CapitalLetters", ":03020000ABCDEF94\n" + kEndRecord, 1, {}, {{0x200, {0xAB, 0xCD, 0xEF}}}, 0x202},
    {"SmallLetters", ":03020000abcdef94\n:00000001ff\n", 1, {}, {{0x200, {0xAB, 0xCD, 0xEF}}}, 0x202},
    {"MixedLetters", ":03020000aBcDeF94\n" + kEndRecord, 1, {}, {{0x200, {0xAB, 0xCD, 0xEF}}}, 0x202},
    {"CountLargerThanItsLineFailsItsChecksum", ":03000000AABB52\r\n" + kEndRecord + "\r\n", 0, {kChecksumError}, {}, 0},
    // The line end is read as the digits of a zero byte, and "EC" as the
    // checksum over 12 00.
    {"CountLargerThanItsLineReadsOn", ":0200000012\r\nEC\r\n" + kEndRecord + "\r\n", 1, {}, {{0, {0x12, 0x00}}}, 1},
    {"EmptyText", "", 0, {kNotIntelHex}, {}, 0},
    {"NoStartCodeAtAll", "just text\r\n", 0, {kNotIntelHex}, {}, 0},
    {"NoEndRecord", kTwoAt0x10 + "\r\n", 0, {kNotIntelHex}, {{0x10, {0xAB, 0xCD}}}, 0x11},
    // Checksum F0 written with a colon as its last digit: the search for
    // the next record starts on that digit, so it is also the next start code.
    {"StartCodeOnTheLastChecksumDigit", ":010000000FF:00000001FF", 1, {}, {{0, {0x0F}}}, 0},
    {"TextAfterTheEndRecordIsIgnored", kEndRecord + "\r\nrubbish " + kTwoAt0x10 + "\r\n", 1, {}, {}, 0},
};

void PrintTo(const DecodeCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class HexDecoderCaseTest : public HexDecoderTest, public testing::WithParamInterface<DecodeCase> {};

TEST_P(HexDecoderCaseTest, LeavesImageEndIndexAndMessages)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Decode(c.strText), c.nResult);
    EXPECT_EQ(m_messages, c.messages);
    EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith(c.writes)));
    EXPECT_EQ(m_nLastAddress, c.nLastAddress);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexDecoderCaseTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.pszName; });

TEST(HexDigitValueTest, DigitsCapitalAndSmallLettersAndZeroForEverythingElse)
{
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(CHexDecoder::HexDigitValue(static_cast<char>(n)), ExpectedDigitValue(static_cast<char>(n)))
            << "character code 0x" << std::hex << n;
}

// A character outside the digits and letters in a digit position is read
// as 0: here the second address digit (0?00 is address 0) and the high
// digit of the data byte (?5 is 0x05).
class NonDigitTest : public HexDecoderTest, public testing::WithParamInterface<char> {};

TEST_P(NonDigitTest, CountsZeroInADigitPosition)
{
    const char ch = GetParam();
    const std::string strText = std::string(":010") + ch + "0000" + ch + "5FA\r\n" + kEndRecord;
    EXPECT_EQ(Decode(strText), 1);
    EXPECT_THAT(m_messages, IsEmpty());
    EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith({{0, {0x05}}})));
}

INSTANTIATE_TEST_SUITE_P(BetweenDigitsAndLetters, NonDigitTest, testing::Values(':', ';', '<', '=', '>', '?', '@'));
INSTANTIATE_TEST_SUITE_P(OutsideTheTable, NonDigitTest,
                         testing::Values('\0', '\n', ' ', '/', 'G', 'Z', '`', 'g', 'z', '\x7F', '\x80', '\xFF'));

// How far the search for a start code reaches: counted from the read
// position, which is the first byte for the first record and the last
// checksum digit after a record.
struct ReachCase {
    const char* pszName;
    size_t nLeading;
    size_t nBetween;
    bool bAccepted;
};

void PrintTo(const ReachCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class StartCodeReachTest : public HexDecoderTest, public testing::WithParamInterface<ReachCase> {};

TEST_P(StartCodeReachTest, AcceptsUpToTheLimit)
{
    const ReachCase& c = GetParam();
    const std::string strText = Filler(c.nLeading) + kTwoAt0x10 + Filler(c.nBetween) + kEndRecord;
    const bool bFirstFound = c.nLeading <= 254;

    EXPECT_EQ(Decode(strText), c.bAccepted ? 1 : 0);
    if (c.bAccepted)
        EXPECT_THAT(m_messages, IsEmpty());
    else
        EXPECT_THAT(m_messages, ElementsAre(kNotIntelHex));
    EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith(bFirstFound ? std::vector<Written>{{0x10, {0xAB, 0xCD}}}
                                                                       : std::vector<Written>{})));
}

const ReachCase kReachCases[] = {
    {"NoLeadingCharacters", 0, 2, true},   {"Leading254", 254, 2, true},
    {"Leading255", 255, 2, false},         {"Leading256", 256, 2, false},
    {"NothingBetweenRecords", 0, 0, true}, {"Between253", 0, 253, true},
    {"Between254", 0, 254, false},         {"Leading254AndBetween253", 254, 253, true},
};

INSTANTIATE_TEST_SUITE_P(Characters, StartCodeReachTest, testing::ValuesIn(kReachCases),
                         [](const testing::TestParamInfo<ReachCase>& info) { return info.param.pszName; });

// Data records must end at image index 2047, the last byte of the device's
// flash. One that reaches further stops the load and is named by its address;
// the records before it stay.
struct FlashEndCase {
    UINT nAddress;
    size_t nCount;
    bool bFits;
};

void PrintTo(const FlashEndCase& c, std::ostream* pStream) { *pStream << c.nCount << " bytes at " << c.nAddress; }

class FlashEndTest : public HexDecoderTest, public testing::WithParamInterface<FlashEndCase> {};

TEST_P(FlashEndTest, RecordsPastTheFlashStopTheLoad)
{
    const FlashEndCase& c = GetParam();
    const std::vector<BYTE> data = PseudoRandomBytes(c.nCount, c.nAddress);
    const std::string strText = ":04000000C0C1C2C3F6\r\n" + Record(kDataRecord, c.nAddress, data) + "\r\n" +
                                Record(kDataRecord, 0x20, {0x11}) + "\r\n" + kEndRecord + "\r\n";

    if (c.bFits) {
        EXPECT_EQ(Decode(strText), 1);
        EXPECT_THAT(m_messages, IsEmpty());
        EXPECT_TRUE(
            ImageIs(m_image.data(), UntouchedImageWith({{0, Sequence(0xC0, 4)}, {c.nAddress, data}, {0x20, {0x11}}})));
        EXPECT_EQ(m_nLastAddress, c.nAddress + c.nCount - 1);
    } else {
        char szAddress[8];
        std::snprintf(szAddress, sizeof szAddress, "0x%04X", c.nAddress);
        EXPECT_EQ(Decode(strText), 0);
        EXPECT_THAT(m_messages, ElementsAre(HasSubstr(szAddress)));
        EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith({{0, Sequence(0xC0, 4)}})));
        EXPECT_EQ(m_nLastAddress, 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, FlashEndTest,
                         testing::Values(FlashEndCase{0x07F0, 16, true}, FlashEndCase{0x07FF, 1, true},
                                         FlashEndCase{0x0701, 255, true}, FlashEndCase{0x0702, 255, false},
                                         FlashEndCase{0x07F1, 16, false}, FlashEndCase{0x0800, 1, false},
                                         FlashEndCase{0x0BFF, 1, false}, FlashEndCase{0x0BF8, 16, false},
                                         FlashEndCase{0x0C00, 16, false}, FlashEndCase{0xFFFF, 255, false}),
                         [](const testing::TestParamInfo<FlashEndCase>& info) {
                             char szName[32];
                             std::snprintf(szName, sizeof szName, "At%04XCount%zu", info.param.nAddress,
                                           info.param.nCount);
                             return std::string(szName);
                         });

// Every cut before the end record's last digit, inside a record or between
// records, ends with "not intel hex"; what was complete before the cut stays.
TEST_F(HexDecoderTest, TextCutAnywhereBeforeTheEndRecordIsNotIntelHex)
{
    const std::string strFull = kTwoAt0x10 + "\r\n" + kEndRecord + "\r\n";
    const size_t nEndRecordDone = strFull.find(kEndRecord) + kEndRecord.size();
    for (size_t nLength = 0; nLength < nEndRecordDone; ++nLength) {
        SCOPED_TRACE("text cut to " + std::to_string(nLength) + " characters");
        m_image.assign(kImageSize, kUntouched);
        m_nLastAddress = 0;
        m_messages.clear();
        const bool bFirstDone = nLength >= kTwoAt0x10.size();

        EXPECT_EQ(Decode(strFull.substr(0, nLength)), 0);
        EXPECT_THAT(m_messages, ElementsAre(kNotIntelHex));
        EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith(bFirstDone ? std::vector<Written>{{0x10, {0xAB, 0xCD}}}
                                                                          : std::vector<Written>{})));
        EXPECT_EQ(m_nLastAddress, bFirstDone ? 0x11u : 0u);
    }
    m_messages.clear();
    EXPECT_EQ(Decode(strFull.substr(0, nEndRecordDone)), 1);
    EXPECT_THAT(m_messages, IsEmpty());
}

// The text may be a part of a larger buffer: what follows it is not the file's.
TEST_F(HexDecoderTest, StopsAtTheEndOfItsTextNotOfTheBuffer)
{
    const std::string strBuffer = kTwoAt0x10 + kEndRecord;
    const std::vector<BYTE> buffer(strBuffer.begin(), strBuffer.end());
    EXPECT_EQ(Decode(std::span<const BYTE>(buffer).first(buffer.size() - 1)), 0);
    EXPECT_THAT(m_messages, ElementsAre(kNotIntelHex));
}

TEST_F(HexDecoderTest, StoreRecordDataCopiesAndRaisesTheEndIndexOnly)
{
    CHexDecoder decoder({}, m_image, m_nLastAddress, {});
    const BYTE abyData[] = {1, 2, 3};

    EXPECT_EQ(decoder.StoreRecordData(0x100, abyData, 3), 1);
    EXPECT_EQ(m_nLastAddress, 0x102u);
    EXPECT_EQ(decoder.StoreRecordData(0x7FD, abyData, 3), 1);
    EXPECT_EQ(m_nLastAddress, 0x7FFu);
    EXPECT_EQ(decoder.StoreRecordData(0x000, abyData, 1), 1);
    EXPECT_EQ(m_nLastAddress, 0x7FFu);
    // Empty records and records beyond the image change nothing.
    EXPECT_EQ(decoder.StoreRecordData(0x000, abyData, 0), 1);
    EXPECT_EQ(decoder.StoreRecordData(0xBFE, abyData, 3), 1);
    EXPECT_EQ(m_nLastAddress, 0x7FFu);
    EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith({{0x100, {1, 2, 3}}, {0x7FD, {1, 2, 3}}, {0, {1}}})));
}

// The largest file the window accepts, decoded to the end: records of eight
// bytes over the whole flash, padded between records.
TEST_F(HexDecoderTest, LargestFileFillsTheFlash)
{
    const std::vector<BYTE> data = PseudoRandomBytes(2048, 6);
    const std::string strText = HexFile(data, 8, 9216);
    ASSERT_EQ(strText.size(), 9216u);

    EXPECT_EQ(Decode(strText), 1);
    EXPECT_THAT(m_messages, IsEmpty());
    EXPECT_TRUE(ImageIs(m_image.data(), UntouchedImageWith({{0, data}})));
    EXPECT_EQ(m_nLastAddress, 2047u);
}

}  // namespace
