// Intel HEX written by the core: read back by the program's own decoder it
// gives the memory again, in 16-byte records without the trailing erased
// bytes; and one small case checked against text worked out by hand.
#include "HexDecoder.h"
#include "IntelHexWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct MemoryCase {
    const char* pszName;
    std::vector<BYTE> memory;
};

std::vector<BYTE> Filled(size_t nCount, BYTE byValue) { return std::vector<BYTE>(nCount, byValue); }

std::vector<BYTE> Counting(size_t nCount, size_t nErasedTail = 0)
{
    std::vector<BYTE> memory(nCount + nErasedTail, 0xFF);
    for (size_t n = 0; n < nCount; ++n)
        memory[n] = static_cast<BYTE>(n * 7 + 1) == 0xFF ? 0x00 : static_cast<BYTE>(n * 7 + 1);
    return memory;
}

// The last byte that is not erased, plus one.
size_t UsedLength(const std::vector<BYTE>& memory)
{
    size_t nUsed = memory.size();
    while (nUsed > 0 && memory[nUsed - 1] == 0xFF)
        --nUsed;
    return nUsed;
}

std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);)
        lines.push_back(strLine);
    return lines;
}

class IntelHexRoundTripTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(IntelHexRoundTripTest, DecoderGivesTheMemoryBackFromRecordsOfSixteen)
{
    const std::vector<BYTE>& memory = GetParam().memory;
    const size_t nUsed = UsedLength(memory);
    const std::string strText = FormatIntelHex(memory);

    const std::vector<std::string> lines = Lines(strText);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ":00000001FF");
    EXPECT_TRUE(strText.ends_with("\n"));
    ASSERT_EQ(lines.size(), (nUsed + 15) / 16 + 1);
    for (size_t n = 0; n + 1 < lines.size(); ++n) {
        const size_t nExpected = n + 2 < lines.size() ? 16 : nUsed - 16 * n;
        ASSERT_EQ(lines[n].size(), 11 + 2 * nExpected) << lines[n];
        EXPECT_EQ(std::stoul(lines[n].substr(1, 2), nullptr, 16), nExpected) << lines[n];
        EXPECT_EQ(std::stoul(lines[n].substr(3, 4), nullptr, 16), 16 * n) << lines[n];
        EXPECT_EQ(lines[n].substr(7, 2), "00") << lines[n];
    }

    std::vector<BYTE> image(CHexDecoder::kDeviceFlashSize, 0xA5);
    bool abStored[CHexDecoder::kDeviceFlashSize] = {};
    UINT nLastAddress = 0;
    std::vector<std::string> messages;
    const std::vector<BYTE> text(strText.begin(), strText.end());
    CHexDecoder decoder(text, image, nLastAddress,
                        [&messages](const std::string& strMessage) { messages.push_back(strMessage); });
    decoder.TrackStoredBytes(abStored);
    EXPECT_EQ(decoder.ParseHexFile(), 1);
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(std::vector<BYTE>(image.begin(), image.begin() + nUsed),
              std::vector<BYTE>(memory.begin(), memory.begin() + nUsed));
    for (size_t n = 0; n < CHexDecoder::kDeviceFlashSize; ++n)
        ASSERT_EQ(abStored[n], n < nUsed) << "index " << n;
    EXPECT_EQ(nLastAddress, nUsed == 0 ? 0u : static_cast<UINT>(nUsed - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Memories, IntelHexRoundTripTest,
    testing::Values(MemoryCase{"AllErased", Filled(2048, 0xFF)}, MemoryCase{"Empty", {}},
                    MemoryCase{"Full", Counting(2048)}, MemoryCase{"TrailingErasedDropped", Counting(40, 2008)},
                    MemoryCase{"ErasedInsideKept",
                               [] {
                                   std::vector<BYTE> memory = Counting(48, 100);
                                   for (size_t n = 16; n < 32; ++n)
                                       memory[n] = 0xFF;
                                   return memory;
                               }()},
                    MemoryCase{"MultipleOfSixteen", Counting(32)}, MemoryCase{"NotAMultipleOfSixteen", Counting(2047)},
                    MemoryCase{"OneByte", Counting(1, 5)}, MemoryCase{"ShortLastRecord", Counting(37)}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(IntelHexWriterTest, SmallMemoryGivesTheTextWorkedOutByHand)
{
    std::vector<BYTE> memory(20, 0xFF);
    for (BYTE n = 0; n < 16; ++n)
        memory[n] = n;
    memory[16] = 0xAB;
    // Record 1: 16 bytes at 0: sum 0x10 + (0 + 1 + ... + 15 = 0x78) = 0x88,
    // checksum 0x100 - 0x88 = 0x78. Record 2: 1 byte at 0x0010:
    // 0x01 + 0x10 + 0xAB = 0xBC, checksum 0x44. The three trailing 0xFF
    // need no record.
    EXPECT_EQ(FormatIntelHex(memory),
              ":10000000000102030405060708090A0B0C0D0E0F78\n"
              ":01001000AB44\n"
              ":00000001FF\n");
}

// Past 64 KB (the ATmega2560's flash) each further 64 KB starts with its
// extended linear address record; the data records' offsets restart at 0.
TEST(IntelHexWriterTest, MemoryPast64KbGetsAnExtendedLinearAddressPerSegment)
{
    std::vector<BYTE> memory(0x20011, 0xFF);
    memory[0x0FFFF] = 0x11;
    memory[0x10000] = 0x22;
    memory[0x20010] = 0x33;
    const std::vector<std::string> lines = Lines(FormatIntelHex(memory));
    ASSERT_EQ(lines.size(), 0x20020 / 16 + 2 + 1);
    // 02 + 04 + 00 01 = 0x07, checksum 0xF9; 02 + 04 + 00 02 = 0x08, 0xF8.
    EXPECT_EQ(lines[0x1000], ":020000040001F9");
    EXPECT_EQ(lines[0x1001].substr(0, 11), ":1000000022");
    EXPECT_EQ(lines[0x2001], ":020000040002F8");
    EXPECT_EQ(lines[0x2003], ":0100100033BC");
    EXPECT_EQ(lines[0x0FFF].substr(0, 9), ":10FFF000");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& strLine) { return strLine[8] == '4'; }),
              2);
}

}  // namespace
