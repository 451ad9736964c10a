// One Intel HEX record as both HEX readers see it once its digits are read:
// the window's lenient decoder and the terminal tool's strict reader differ
// in how they read characters, not in what a record means. Both place data
// at the base address the last extended address record set.
#pragma once

#include "Types.h"

#include <optional>

enum HexRecordType : BYTE {
    kHexData = 0,
    kHexEndOfFile = 1,
    kHexExtendedSegment = 2,
    kHexStartSegment = 3,
    kHexExtendedLinear = 4,
    kHexStartLinear = 5,
};

struct CHexRecord {
    BYTE byCount = 0;
    BYTE byAddressHigh = 0;
    BYTE byAddressLow = 0;
    BYTE byType = 0;
    BYTE byChecksum = 0;
    BYTE abyData[256];

    // The 16-bit address field: the offset from the current base.
    UINT Offset() const { return static_cast<UINT>(byAddressHigh) << 8 | byAddressLow; }
    // The checksum is the two's complement of every other byte's sum.
    bool ChecksumMatches() const;
    // The base address an extended segment (02) or extended linear (04)
    // record sets; nothing for other records, or for one whose length is
    // not the two bytes of an address.
    std::optional<UINT> ExtendedBase() const;
};
