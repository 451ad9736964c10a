/*
 * Turns Intel HEX text into a file image in one pass over its lines. DecodeIntelHex has
 * ParseRecord check and split a line, then hands the record to Apply, which places its bytes or
 * moves the base address. That base is kept in DecodeIntelHex and carries over from line to line,
 * so the order of the records matters. The caller's image is replaced only once the whole text has
 * passed.
 */
#include "IntelHexFile.h"

#include "FilePlacement.h"
#include "HexRecord.h"
#include "TextRecords.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// One line's record, read strictly; what is wrong with it, or nothing.
std::string ParseRecord(std::string_view line, CHexRecord& record)
{
    if (line.front() != ':')
        return CharacterText(line.front()) + " where a record must start with ':'";
    std::vector<BYTE> fields;
    if (std::string strReason = ReadHexPairs(line, 1, fields); !strReason.empty())
        return strReason;
    // Count, two address bytes, type and checksum make five fields besides the data, so a count of
    // 16 needs 21. Testing for five first keeps fields[0] from being read when the line held no
    // digits.
    if (fields.size() < 5 || fields.size() != 5u + fields[0])
        return "the record's length does not match its byte count";
    record.byCount = fields[0];
    record.byAddressHigh = fields[1];
    record.byAddressLow = fields[2];
    record.byType = fields[3];
    // The count is one byte and the length has been matched to it, so at most 255 bytes are copied
    // and abyData holds them.
    std::copy(fields.begin() + 4, fields.end() - 1, record.abyData);
    record.byChecksum = fields.back();
    if (!record.ChecksumMatches())
        return "checksum error";
    return {};
}

// What a record other than the end record does: data placed at the base
// plus its offset, or a new base; what is wrong with it otherwise.
std::string Apply(const CHexRecord& record, std::size_t nLine, CFilePlacement& placement, std::uint64_t& nBase)
{
    switch (record.byType) {
    case kHexData:
        for (UINT k = 0; k < record.byCount; ++k) {
            // The sum is made in 64 bits, so a record at offset 0xFFFF carries on at 0x10000 above
            // the base instead of wrapping.
            if (std::string strReason = placement.Place(nBase + record.Offset() + k, record.abyData[k], nLine);
                !strReason.empty())
                return strReason;
        }
        return {};
    case kHexExtendedSegment:
    case kHexExtendedLinear:
        if (!record.ExtendedBase())
            return "an extended address record holds two bytes, not " + std::to_string(record.byCount);
        nBase = *record.ExtendedBase();
        return {};
    case kHexStartSegment:
    case kHexStartLinear:
        // Where a program starts: an AVR always starts at its reset vector.
        return {};
    // End records do not get this far: DecodeIntelHex handles them itself.
    default:
        break;
    }
    return "record type " + AddressText(record.byType, 2) + " is not an Intel HEX record type";
}

}  // namespace

bool DecodeIntelHex(std::string_view text, const std::string& strName, CFileImage& image, std::string& strError)
{
    if (text.size() > kMaxHexFileSize) {
        strError = strName + ": too large: a HEX file of 256 KB of data has at most " +
                   std::to_string(kMaxHexFileSize) + " bytes";
        return false;
    }
    CFileImage decoded;
    CFilePlacement placement(decoded, "line ");
    std::uint64_t nBase = 0;
    std::optional<std::size_t> nEndLine;
    std::size_t nFaultLine = 0;
    const std::string strReason = ForEachRecordLine(text, [&](std::string_view line, std::size_t nLine) {
        nFaultLine = nLine;
        // Tested before parsing, so a line after the end record gets this message even if it is no
        // record at all.
        if (nEndLine)
            return "a record after the end record of line " + std::to_string(*nEndLine);
        CHexRecord record;
        if (std::string strFault = ParseRecord(line, record); !strFault.empty())
            return strFault;
        if (record.byType == kHexEndOfFile) {
            nEndLine = nLine;
            return std::string();
        }
        return Apply(record, nLine, placement, nBase);
    });
    if (!strReason.empty()) {
        strError = strName + " line " + std::to_string(nFaultLine) + ": " + strReason;
        return false;
    }
    if (!nEndLine) {
        strError = strName + ": the file has no end record (:00000001FF), so it may have been cut short";
        return false;
    }
    if (decoded.Empty()) {
        strError = strName + ": holds no data";
        return false;
    }
    image = std::move(decoded);
    return true;
}
