#include "HexFiles.h"

#include "FileReplacement.h"
#include "HexRecord.h"
#include "IntelHexWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The largest part's 256 KB take about 2.8 times as many characters as HEX
// text, and more in short records; a file far past that is not one for
// these parts.
constexpr std::size_t kMaxFileSize = std::size_t{4} * 1024 * 1024;
// Every part's flash lies in the first 256 KB (the ATmega2560's), its
// EEPROM in the first 64 KB.
constexpr std::uint64_t kFlashSpace = 0x40000;
constexpr std::uint64_t kEepromSpace = 0x10000;
// Where avr-gcc's linker puts the EEPROM section: a HEX file made from the
// whole program holds the EEPROM's data there.
constexpr std::uint64_t kEepromSection = 0x810000;

// The format with its one number, however long the text.
std::string Formatted(const char* pszFormat, unsigned long long nValue)
{
    const int nLength = std::snprintf(nullptr, 0, pszFormat, nValue);
    std::string strText(static_cast<std::size_t>(std::max(nLength, 0)) + 1, '\0');
    std::snprintf(strText.data(), strText.size(), pszFormat, nValue);
    strText.pop_back();
    return strText;
}

int DigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

std::string CharacterText(char ch)
{
    const auto byChar = static_cast<unsigned char>(ch);
    if (byChar > ' ' && byChar < 0x7F)
        return std::string("'") + ch + "'";
    return Formatted("the byte 0x%02llX", byChar);
}

// One line's record, read strictly; what is wrong with it, or nothing.
std::string ParseRecord(std::string_view line, CHexRecord& record)
{
    if (line.front() != ':')
        return CharacterText(line.front()) + " where a record must start with ':'";
    std::vector<BYTE> fields;
    for (std::size_t n = 1; n < line.size(); n += 2) {
        const int nHigh = DigitValue(line[n]);
        const int nLow = n + 1 < line.size() ? DigitValue(line[n + 1]) : 0;
        if (nHigh < 0 || nLow < 0)
            return CharacterText(line[nHigh < 0 ? n : n + 1]) +
                   Formatted(" in column %llu is not a hex digit", nHigh < 0 ? n + 1 : n + 2);
        if (n + 1 >= line.size())
            return "the record has an odd number of hex digits";
        fields.push_back(static_cast<BYTE>(nHigh << 4 | nLow));
    }
    if (fields.size() < 5 || fields.size() != 5u + fields[0])
        return "the record's length does not match its byte count";
    record.byCount = fields[0];
    record.byAddressHigh = fields[1];
    record.byAddressLow = fields[2];
    record.byType = fields[3];
    std::copy(fields.begin() + 4, fields.end() - 1, record.abyData);
    record.byChecksum = fields.back();
    if (!record.ChecksumMatches())
        return "checksum error";
    return {};
}

// The file's bytes, refused past the size limit.
bool ReadText(const std::string& strPath, std::string& strText, std::string& strError)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strError = strPath + ": " + (errno == ENAMETOOLONG ? "the name is too long" : std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        strError = strPath + ": it is a directory: give a HEX file";
        return false;
    }
    char chBuffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(fd, chBuffer, sizeof chBuffer);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            strError = strPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (nRead == 0)
            break;
        strText.append(chBuffer, static_cast<std::size_t>(nRead));
        if (strText.size() > kMaxFileSize) {
            ::close(fd);
            strError = strPath + ": too large: a HEX file of 256 KB of data has at most " +
                       std::to_string(kMaxFileSize) + " bytes";
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Where a data byte goes: the images of the memory's own space and of the
// EEPROM section, and what refuses the others.
class CPlacement {
public:
    explicit CPlacement(HexMemory memory)
        : m_memory(memory), m_nSpace(memory == HexMemory::Flash ? kFlashSpace : kEepromSpace)
    {
    }

    // What is wrong with a byte at this address, given on line nLine, or
    // nothing.
    std::string Place(std::uint64_t nAddress, BYTE byValue, std::size_t nLine)
    {
        if (nAddress < m_nSpace)
            return Set(m_plain, m_plainLines, nAddress, nAddress, byValue, nLine);
        if (nAddress >= kEepromSection && nAddress < kEepromSection + kEepromSpace) {
            if (m_memory == HexMemory::Flash)
                return Formatted(
                    "data at address 0x%06llX is the EEPROM section of an avr-gcc program "
                    "(0x810000 and up), not flash: make the flash file with 'avr-objcopy -O ihex "
                    "-R .eeprom', and write the EEPROM from this file with eeprom-write",
                    nAddress);
            return Set(m_section, m_sectionLines, nAddress - kEepromSection, nAddress, byValue, nLine);
        }
        return Formatted(m_memory == HexMemory::Flash ? "data at address 0x%llX: past the 256 KB of flash any part has"
                                                      : "data at address 0x%llX: neither EEPROM (0 and up) nor "
                                                        "avr-gcc's EEPROM section (0x810000 and up)",
                         nAddress);
    }

    // A whole program's file holds its flash below the EEPROM section: the
    // EEPROM is the section alone.
    CMemoryImage Image() { return m_section.Size() != 0 ? std::move(m_section) : std::move(m_plain); }

private:
    // Two records for one byte are two programs mixed up: which one the
    // file means cannot be told, so neither is taken.
    static std::string Set(CMemoryImage& image, std::vector<std::size_t>& lines, std::uint64_t nIndex,
                           std::uint64_t nAddress, BYTE byValue, std::size_t nLine)
    {
        if (image.Names(nIndex))
            return Formatted("data at address 0x%04llX was already given on line ", nAddress) +
                   std::to_string(lines[nIndex]);
        image.Set(nIndex, byValue);
        lines.resize(image.Size());
        lines[nIndex] = nLine;
        return {};
    }

    HexMemory m_memory;
    std::uint64_t m_nSpace;
    CMemoryImage m_plain;
    CMemoryImage m_section;
    // The line that gave each named byte.
    std::vector<std::size_t> m_plainLines;
    std::vector<std::size_t> m_sectionLines;
};

// What a record other than the end record does: data placed at the base
// plus its offset, or a new base; what is wrong with it otherwise.
std::string Apply(const CHexRecord& record, std::size_t nLine, CPlacement& placement, std::uint64_t& nBase)
{
    switch (record.byType) {
    case kHexData:
        for (UINT k = 0; k < record.byCount; ++k) {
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
    default:
        break;
    }
    return Formatted("record type 0x%02llX is not an Intel HEX record type", record.byType);
}

}  // namespace

bool LoadHexFile(const std::string& strPath, HexMemory memory, CMemoryImage& image, std::string& strError)
{
    std::string strText;
    if (!ReadText(strPath, strText, strError))
        return false;
    CPlacement placement(memory);
    std::uint64_t nBase = 0;
    std::optional<std::size_t> nEndLine;
    std::size_t nLine = 0;
    const auto fail = [&](const std::string& strReason) {
        strError = strPath + " line " + std::to_string(nLine) + ": " + strReason;
        return false;
    };
    for (std::size_t nStart = 0; nStart < strText.size();) {
        // A line ends in LF, CR LF or, as old Macintosh editors write, CR
        // alone.
        const std::size_t nBreak = std::min(strText.find_first_of("\r\n", nStart), strText.size());
        std::string_view line(strText.data() + nStart, nBreak - nStart);
        nStart = nBreak + (strText.compare(nBreak, 2, "\r\n") == 0 ? 2 : 1);
        ++nLine;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (nEndLine)
            return fail("a record after the end record of line " + std::to_string(*nEndLine));
        CHexRecord record;
        if (std::string strReason = ParseRecord(line, record); !strReason.empty())
            return fail(strReason);
        if (record.byType == kHexEndOfFile)
            nEndLine = nLine;
        else if (std::string strReason = Apply(record, nLine, placement, nBase); !strReason.empty())
            return fail(strReason);
    }
    if (!nEndLine) {
        strError = strPath + ": the file has no end record (:00000001FF), so it may have been cut short";
        return false;
    }
    image = placement.Image();
    if (image.Size() == 0) {
        strError = strPath + ": holds no data";
        return false;
    }
    return true;
}

bool SaveHexFile(const std::string& strPath, std::span<const BYTE> memory, bool bWhole, std::string& strError)
{
    const std::string strText = FormatIntelHex(memory, bWhole);
    CFileReplacement file;
    if (!file.Open(strPath) || !file.Write(strText.data(), strText.size()) || !file.Commit()) {
        strError = strPath + ": " + file.Reason();
        return false;
    }
    return true;
}
