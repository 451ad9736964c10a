/*
 * Judges a record's checksum and derives the base address it sets, from fields the reader has
 * already filled in.
 */
#include "HexRecord.h"

bool CHexRecord::ChecksumMatches() const
{
    BYTE bySum = static_cast<BYTE>(byCount + byAddressHigh + byAddressLow + byType);
    for (UINT k = 0; k < byCount; ++k)
        bySum = static_cast<BYTE>(bySum + abyData[k]);
    // The end record 00 0000 01 sums to 0x01, so its checksum must be 0xFF.
    return static_cast<BYTE>(-bySum) == byChecksum;
}

std::optional<UINT> CHexRecord::ExtendedBase() const
{
    if (byCount != 2)
        return std::nullopt;
    // High byte first: data 10 00 gives 0x10000 as a segment, 0x10000000 as a linear address.
    const UINT nValue = static_cast<UINT>(abyData[0]) << 8 | abyData[1];
    if (byType == kHexExtendedSegment)
        return nValue << 4;
    if (byType == kHexExtendedLinear)
        return nValue << 16;
    return std::nullopt;
}
