#include "HexDecoder.h"

#include <algorithm>
#include <cstdio>

namespace {
const char* const kNotIntelHex = "File not intel hex format\n";
const char* const kChecksumError = "Check sum error";
// Characters that may precede a start code, counted from the read position.
constexpr size_t kStartCodeReach = 255;
constexpr BYTE kDataRecord = 0;
constexpr BYTE kEndOfFileRecord = 1;

// Values of the codes 0x30 to 0x46: the digits, seven codes that count 0,
// then the capital letters.
constexpr BYTE kDigitValues[23] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12, 13, 14, 15};
}  // namespace

CHexDecoder::CHexDecoder(std::span<const BYTE> text, std::span<BYTE> image, UINT& nLastAddress, MessageSink showMessage)
    : m_text(text), m_image(image), m_nLastAddress(nLastAddress), m_showMessage(std::move(showMessage))
{
}

BYTE CHexDecoder::HexDigitValue(char ch)
{
    if (ch >= 0x30 && ch <= 0x46)
        return kDigitValues[ch - 0x30];
    if (ch >= 'a' && ch <= 'f')
        return static_cast<BYTE>(ch - 'a' + 10);
    return 0;
}

bool CHexDecoder::ReadChar(char& ch)
{
    if (m_nPosition + 1 >= m_text.size())
        return false;
    ch = static_cast<char>(m_text[++m_nPosition]);
    return true;
}

bool CHexDecoder::ReadByte(BYTE& by)
{
    char chHigh = 0;
    char chLow = 0;
    if (!ReadChar(chHigh) || !ReadChar(chLow))
        return false;
    by = static_cast<BYTE>(((HexDigitValue(chHigh) & 0x0F) << 4) | (HexDigitValue(chLow) & 0x0F));
    return true;
}

int CHexDecoder::StoreRecordData(UINT nAddress, const BYTE* pData, BYTE nCount)
{
    // Nothing to store, or more than the image holds: nothing changes.
    if (nCount == 0 || nAddress + nCount > m_image.size())
        return 1;
    for (UINT k = 0; k < nCount; ++k) {
        m_image[nAddress + k] = pData[k];
        if (nAddress + k < m_stored.size())
            m_stored[nAddress + k] = true;
    }
    m_nLastAddress = std::max(m_nLastAddress, nAddress + nCount - 1);
    return 1;
}

int CHexDecoder::ParseHexFile()
{
    // The position is the last character read: the file's first byte for the
    // first record, the last checksum digit for every later one.
    bool bFirstRecord = true;
    for (;;) {
        const size_t nStart = bFirstRecord ? 0 : m_nPosition;
        bFirstRecord = false;
        size_t nCount = 0;
        while (nCount < kStartCodeReach && nStart + nCount < m_text.size() && m_text[nStart + nCount] != ':')
            ++nCount;
        if (nCount >= kStartCodeReach || nStart + nCount >= m_text.size()) {
            m_showMessage(kNotIntelHex);
            return 0;
        }
        m_nPosition = nStart + nCount;

        BYTE byCount = 0, byAddressHigh = 0, byAddressLow = 0, byType = 0, byChecksum = 0;
        BYTE abyData[256];
        BYTE byDataSum = 0;
        bool bComplete = ReadByte(byCount) && ReadByte(byAddressHigh) && ReadByte(byAddressLow) && ReadByte(byType);
        for (UINT k = 0; bComplete && k < byCount; ++k) {
            bComplete = ReadByte(abyData[k]);
            if (bComplete)
                byDataSum = static_cast<BYTE>(byDataSum + abyData[k]);
        }
        if (!bComplete || !ReadByte(byChecksum)) {
            m_showMessage(kNotIntelHex);
            return 0;
        }
        const BYTE bySum = static_cast<BYTE>(byCount + byAddressHigh + byAddressLow + byType + byDataSum);
        if (static_cast<BYTE>(-bySum) != byChecksum) {
            m_showMessage(kChecksumError);
            return 0;
        }
        const UINT nAddress = static_cast<UINT>(byAddressHigh) << 8 | byAddressLow;
        if (byType == kDataRecord && byCount > 0) {
            if (nAddress + byCount > kDeviceFlashSize) {
                char szMessage[160];
                std::snprintf(szMessage, sizeof szMessage,
                              "The file does not fit the device's flash (%u bytes): the record at address 0x%04X "
                              "reaches beyond it.",
                              kDeviceFlashSize, nAddress);
                m_showMessage(szMessage);
                return 0;
            }
            StoreRecordData(nAddress, abyData, byCount);
        }
        if (byType == kEndOfFileRecord)
            return 1;
    }
}
