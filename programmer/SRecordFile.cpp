/*
 * Turns S-record text into a file image, or into an error that names the file and, for a bad
 * record, its line. DecodeSRecord hands each line to one CSRecordReader, whose Take has ReadRecord
 * check the record on its own, then judges it against the records before it and places its data
 * bytes. The records fill a local image, which replaces the caller's only after the whole text has
 * passed.
 */
#include "SRecordFile.h"

#include "FilePlacement.h"
#include "TextRecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The address field's length of each record type S0-S9; 0: S4, which no
// format defines.
constexpr std::array<std::size_t, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// The record's bytes after its type, with the count, length and checksum
// checked; what is wrong with them, or nothing.
std::string ReadRecord(std::string_view line, int& nType, std::vector<BYTE>& fields)
{
    if (line.front() != 'S')
        return CharacterText(line.front()) + " where a record must start with 'S'";
    if (line.size() < 2 || line[1] < '0' || line[1] > '9')
        return line.size() < 2 ? std::string("the record ends after its 'S'")
                               : CharacterText(line[1]) + " in column 2 is not an S-record type (S0-S9)";
    nType = line[1] - '0';
    if (kAddressBytes[static_cast<std::size_t>(nType)] == 0)
        return "S4 is not an S-record type any tool writes";
    if (std::string strReason = ReadHexPairs(line, 2, fields); !strReason.empty())
        return strReason;
    // The count byte covers everything after itself: address, data and checksum. A count of 5
    // therefore needs six bytes in fields.
    if (fields.empty() || fields.size() != 1u + fields[0])
        return "the record's length does not match its byte count";
    // The least count is the address plus the checksum, so 3 for an S1. Take relies on this when
    // it reads the address bytes without a bounds check.
    if (fields[0] < kAddressBytes[static_cast<std::size_t>(nType)] + 1)
        return "the record is too short for its " + std::to_string(kAddressBytes[static_cast<std::size_t>(nType)]) +
               "-byte address";
    // The checksum is the ones' complement of the sum of every byte before it.
    BYTE bySum = 0;
    for (std::size_t n = 0; n + 1 < fields.size(); ++n)
        bySum = static_cast<BYTE>(bySum + fields[n]);
    // The cast matters because ~ works on an int. For 05 00 10 AA BB the sum is 0x17A, kept as
    // 0x7A, and the checksum must be 0x85.
    if (static_cast<BYTE>(~bySum) != fields.back())
        return "checksum error";
    return {};
}

// The file as it is read: the records so far and what they allow next.
class CSRecordReader {
public:
    explicit CSRecordReader(CFileImage& image) : m_placement(image, "line ") {}

    std::string Take(std::string_view line, std::size_t nLine)
    {
        if (m_nEndLine)
            return "a record after the end record of line " + std::to_string(*m_nEndLine);
        int nType = 0;
        std::vector<BYTE> fields;
        if (std::string strReason = ReadRecord(line, nType, fields); !strReason.empty())
            return strReason;
        const std::size_t nAddressBytes = kAddressBytes[static_cast<std::size_t>(nType)];
        std::uint64_t nAddress = 0;
        // The address is big-endian and starts after the count byte: 00 10 gives 0x0010.
        for (std::size_t n = 1; n <= nAddressBytes; ++n)
            nAddress = nAddress << 8 | fields[n];
        const bool bFirst = !m_bAny;
        m_bAny = true;
        switch (nType) {
        case 0:
            return bFirst ? std::string() : "a header record (S0) after the file's first record";
        case 1:
        case 2:
        case 3:
            ++m_nDataRecords;
            // Data lies between the address and the checksum, which the bound leaves out. In an S1
            // record the first data byte is fields[3] and goes to nAddress + 0.
            for (std::size_t n = 1 + nAddressBytes; n + 1 < fields.size(); ++n) {
                if (std::string strReason = m_placement.Place(nAddress + (n - 1 - nAddressBytes), fields[n], nLine);
                    !strReason.empty())
                    return strReason;
            }
            return {};
        case 5:
        case 6:
            // A count record carries its number in the address field. Data records with no data
            // bytes count too.
            if (nAddress != m_nDataRecords)
                return "the count record says " + std::to_string(nAddress) + " data records, but " +
                       std::to_string(m_nDataRecords) + " come before it";
            return {};
        // Only S7, S8 and S9 get here, since ReadRecord refuses S4. Their address is not used.
        default:
            m_nEndLine = nLine;
            return {};
        }
    }

    bool Ended() const { return m_nEndLine.has_value(); }

private:
    CFilePlacement m_placement;
    // Holds the end record's line number for the error message; having a value also marks the file
    // as ended.
    std::optional<std::size_t> m_nEndLine;
    std::uint64_t m_nDataRecords = 0;
    bool m_bAny = false;
};

}  // namespace

bool DecodeSRecord(std::string_view text, const std::string& strName, CFileImage& image, std::string& strError)
{
    if (text.size() > kMaxSRecordFileSize) {
        strError = strName + ": too large: an S-record file of 256 KB of data has at most " +
                   std::to_string(kMaxSRecordFileSize) + " bytes";
        return false;
    }
    CFileImage decoded;
    CSRecordReader reader(decoded);
    std::size_t nFaultLine = 0;
    const std::string strReason = ForEachRecordLine(text, [&](std::string_view line, std::size_t nLine) {
        // Set before Take, so that a refused record is reported with its own line number.
        nFaultLine = nLine;
        return reader.Take(line, nLine);
    });
    if (!strReason.empty()) {
        strError = strName + " line " + std::to_string(nFaultLine) + ": " + strReason;
        return false;
    }
    if (!reader.Ended()) {
        strError = strName + ": the file has no end record (S7, S8 or S9), so it may have been cut short";
        return false;
    }
    // A file of only header and end records passes every check above and is refused here.
    if (decoded.Empty()) {
        strError = strName + ": holds no data";
        return false;
    }
    image = std::move(decoded);
    return true;
}
