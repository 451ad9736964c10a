#include "HexDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {
const char* const kNotIntelHex = "File not intel hex format\n";
const char* const kChecksumError = "Check sum error";
// Characters that may precede a start code, counted from the read position.
constexpr size_t kStartCodeReach = 255;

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

bool CHexDecoder::FindStartCode(size_t nStart)
{
    size_t nCount = 0;
    while (nCount < kStartCodeReach && nStart + nCount < m_text.size() && m_text[nStart + nCount] != ':')
        ++nCount;
    if (nCount >= kStartCodeReach || nStart + nCount >= m_text.size())
        return false;
    m_nPosition = nStart + nCount;
    return true;
}

bool CHexDecoder::ReadRecord(CHexRecord& record)
{
    if (!ReadByte(record.byCount) || !ReadByte(record.byAddressHigh) || !ReadByte(record.byAddressLow) ||
        !ReadByte(record.byType))
        return false;
    for (UINT k = 0; k < record.byCount; ++k) {
        if (!ReadByte(record.abyData[k]))
            return false;
    }
    return ReadByte(record.byChecksum);
}

bool CHexDecoder::StoreRecord(const CHexRecord& record)
{
    // An extended address record moves every later record: ignoring it
    // would put data meant for far away (such as an EEPROM section) over
    // the program.
    if (const std::optional<UINT> nBase = record.ExtendedBase())
        m_nBase = *nBase;
    if (record.byType != kHexData || record.byCount == 0)
        return true;
    const std::uint64_t nAddress = std::uint64_t{m_nBase} + record.Offset();
    if (nAddress + record.byCount > kDeviceFlashSize) {
        char szMessage[160];
        std::snprintf(szMessage, sizeof szMessage,
                      "The file does not fit the device's flash (%u bytes): the record at address 0x%04llX "
                      "reaches beyond it.",
                      kDeviceFlashSize, static_cast<unsigned long long>(nAddress));
        m_showMessage(szMessage);
        return false;
    }
    StoreRecordData(static_cast<UINT>(nAddress), record.abyData, record.byCount);
    return true;
}

int CHexDecoder::ParseHexFile()
{
    // The position is the last character read: the file's first byte for the
    // first record, the last checksum digit for every later one.
    bool bFirstRecord = true;
    for (;;) {
        const size_t nStart = bFirstRecord ? 0 : m_nPosition;
        bFirstRecord = false;
        CHexRecord record;
        if (!FindStartCode(nStart) || !ReadRecord(record)) {
            m_showMessage(kNotIntelHex);
            return 0;
        }
        if (!record.ChecksumMatches()) {
            m_showMessage(kChecksumError);
            return 0;
        }
        if (!StoreRecord(record))
            return 0;
        if (record.byType == kHexEndOfFile)
            return 1;
    }
}
