// The avr-gcc builds of tests/fixtures/parts, one per part: the bytes the
// flash should hold after programming one, through the window's decoder
// (each is well within its 2 KB).
#pragma once

#include "HexDecoder.h"
#include "MemoryImage.h"
#include "Parts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// "at90s2313.hex" for the AT90S2313's build.
inline std::string FixtureFileOf(const PartInfo& part)
{
    std::string strName = part.pszName;
    for (char& ch : strName)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return std::string(QUORIX_PART_FIXTURES) + "/" + strName + ".hex";
}

// The file's bytes from address 0 to its last, in whole words.
inline std::vector<BYTE> FixtureBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    const std::vector<BYTE> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<BYTE> image(CHexDecoder::kDeviceFlashSize, 0xFF);
    UINT nLastAddress = 0;
    std::string strMessage;
    CHexDecoder decoder(text, image, nLastAddress, [&](const std::string& strText) { strMessage = strText; });
    EXPECT_EQ(decoder.ParseHexFile(), 1) << strPath << ": " << strMessage;
    image.resize(size_t{nLastAddress / 2 + 1} * 2);
    return image;
}

inline CMemoryImage ImageOfBytes(const std::vector<BYTE>& bytes)
{
    CMemoryImage image;
    for (size_t n = 0; n < bytes.size(); ++n)
        image.Set(n, bytes[n]);
    return image;
}
