/*
 * Builds the whole HEX text in one string, each record formatted and summed by one helper. The end
 * of the used memory is settled first, then the records follow in address order.
 */
#include "IntelHexWriter.h"

#include <cstdio>

namespace {
constexpr size_t kRecordBytes = 16;
constexpr size_t kSegmentBytes = 0x10000;
constexpr BYTE kExtendedLinearAddress = 0x04;

void AppendRecord(std::string& strText, unsigned nAddress, BYTE byType, std::span<const BYTE> data)
{
    unsigned nSum = data.size() + (nAddress >> 8) + (nAddress & 0xFF) + byType;
    char szField[16];
    std::snprintf(szField, sizeof szField, ":%02zX%04X%02X", data.size(), nAddress, byType);
    strText += szField;
    for (BYTE by : data) {
        std::snprintf(szField, sizeof szField, "%02X", by);
        strText += szField;
        nSum += by;
    }
    // The outer mask covers a sum whose low byte is 0: 0x100 would otherwise print as three
    // digits.
    std::snprintf(szField, sizeof szField, "%02X\n", (0x100 - (nSum & 0xFF)) & 0xFF);
    strText += szField;
}
}  // namespace

std::string FormatIntelHex(std::span<const BYTE> memory, bool bWhole)
{
    size_t nUsed = memory.size();
    // Only the tail is trimmed; 0xFF bytes before the last used one are still written.
    while (!bWhole && nUsed > 0 && memory[nUsed - 1] == 0xFF)
        --nUsed;
    std::string strText;
    for (size_t nOffset = 0; nOffset < nUsed; nOffset += kRecordBytes) {
        // Past 64 KB (the ATmega2560) each 64 KB starts with its extended
        // linear address; a file within 64 KB has none, as always.
        if (nOffset % kSegmentBytes == 0 && nOffset != 0) {
            // The record size divides 64 KB, so an offset lands exactly on each boundary and no
            // record straddles one. Offset 0x20000 gives the address bytes 00 02.
            const auto nUpper = static_cast<unsigned>(nOffset / kSegmentBytes);
            const BYTE abyUpper[2] = {static_cast<BYTE>(nUpper >> 8), static_cast<BYTE>(nUpper)};
            AppendRecord(strText, 0, kExtendedLinearAddress, abyUpper);
        }
        AppendRecord(strText, static_cast<unsigned>(nOffset % kSegmentBytes), 0x00,
                     memory.subspan(nOffset, std::min(kRecordBytes, nUsed - nOffset)));
    }
    AppendRecord(strText, 0, 0x01, {});
    return strText;
}
