// Intel HEX text for the loader tests: single records with a correct
// checksum, whole files of them, the value of a digit, and a comparison of images that names the
// first byte that differs.
#pragma once

#include "Types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace hextest {

constexpr BYTE kDataRecord = 0;
constexpr BYTE kEndOfFileRecord = 1;
constexpr size_t kImageSize = 3072;
inline const std::string kEndRecord = ":00000001FF";
inline const std::string kNotIntelHex = "File not intel hex format\n";
inline const std::string kChecksumError = "Check sum error";

inline std::string Record(BYTE byType, UINT nAddress, const std::vector<BYTE>& data)
{
    std::vector<BYTE> fields{static_cast<BYTE>(data.size()), static_cast<BYTE>(nAddress >> 8),
                             static_cast<BYTE>(nAddress), byType};
    fields.insert(fields.end(), data.begin(), data.end());
    std::string strText = ":";
    BYTE bySum = 0;
    char szDigits[3];
    for (BYTE by : fields) {
        std::snprintf(szDigits, sizeof szDigits, "%02X", by);
        strText += szDigits;
        bySum = static_cast<BYTE>(bySum + by);
    }
    std::snprintf(szDigits, sizeof szDigits, "%02X", static_cast<BYTE>(-bySum));
    return strText + szDigits;
}

// Digits and letters of either case by their value, every other character 0.
inline BYTE ExpectedDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return static_cast<BYTE>(ch - '0');
    if (ch >= 'A' && ch <= 'F')
        return static_cast<BYTE>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f')
        return static_cast<BYTE>(ch - 'a' + 10);
    return 0;
}

// Reproducible bytes that are not a pattern a decoder could get right by luck.
inline std::vector<BYTE> PseudoRandomBytes(size_t nCount, unsigned nSeed)
{
    std::mt19937 engine(nSeed);
    std::vector<BYTE> bytes(nCount);
    for (BYTE& by : bytes)
        by = static_cast<BYTE>(engine());
    return bytes;
}

// data from address 0 in records of nRecordSize bytes, CRLF line ends, an
// end record last. With nTargetSize, spaces spread over the gaps between
// records make the text exactly that long, so the decoder walks all of it.
inline std::string HexFile(const std::vector<BYTE>& data, size_t nRecordSize, size_t nTargetSize = 0)
{
    std::vector<std::string> records;
    for (size_t nAddress = 0; nAddress < data.size(); nAddress += nRecordSize) {
        const std::span<const BYTE> chunk =
            std::span(data).subspan(nAddress, std::min(nRecordSize, data.size() - nAddress));
        records.push_back(
            Record(kDataRecord, static_cast<UINT>(nAddress), std::vector<BYTE>(chunk.begin(), chunk.end())));
    }
    size_t nBareSize = kEndRecord.size() + 2;
    for (const std::string& strRecord : records)
        nBareSize += strRecord.size() + 2;
    const size_t nPadding = nTargetSize > nBareSize ? nTargetSize - nBareSize : 0;
    if (nTargetSize != 0 && nTargetSize < nBareSize)
        throw std::invalid_argument("HEX text does not fit the requested size");
    const size_t nGapPadding = records.empty() ? 0 : nPadding / records.size();
    size_t nExtra = records.empty() ? 0 : nPadding % records.size();
    // The search for the next start code reaches 253 characters past a record.
    if (nGapPadding + 2 + (nExtra != 0) > 253)
        throw std::invalid_argument("padding between records would be refused");

    std::string strText;
    for (const std::string& strRecord : records) {
        strText += strRecord;
        strText += std::string(nGapPadding + (nExtra != 0), ' ');
        if (nExtra != 0)
            --nExtra;
        strText += "\r\n";
    }
    return strText + kEndRecord + "\r\n";
}

inline testing::AssertionResult ImageIs(const BYTE* pImage, const std::vector<BYTE>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (pImage[i] != expected[i]) {
            return testing::AssertionFailure() << "image index " << i << " (0x" << std::hex << i << ") holds 0x"
                                               << int(pImage[i]) << ", expected 0x" << int(expected[i]);
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace hextest
