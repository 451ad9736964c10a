/*
 * Formats a chip's memory as text or raw bytes and writes the result out. ChooseOutputFormat
 * settles the format from the request and the file name, then SaveMemoryFile has FormatMemory
 * build the whole output in memory before it opens a file or writes to the stream. S-record, raw
 * and value-list output share UsedLength to drop trailing erased bytes, while Intel HEX leaves
 * that to its own writer.
 */
#include "MemoryFileWriter.h"

#include "FileReplacement.h"
#include "IntelHexWriter.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kSRecordBytes = 16;

// Only the tail is trimmed: 12 FF 34 FF FF gives 3, keeping the FF in the middle so that later
// bytes stay at their addresses. Memory that is all 0xFF gives 0.
std::size_t UsedLength(std::span<const BYTE> memory, bool bWhole)
{
    std::size_t nUsed = memory.size();
    while (!bWhole && nUsed > 0 && memory[nUsed - 1] == 0xFF)
        --nUsed;
    return nUsed;
}

void AppendSRecord(std::string& strText, int nType, std::size_t nAddressBytes, std::uint32_t nAddress,
                   std::span<const BYTE> data)
{
    // The count covers the address, the data and the checksum byte: 2 + 16 + 1 = 19, written as 13
    // in hex.
    const auto byCount = static_cast<BYTE>(nAddressBytes + data.size() + 1);
    char szField[8];
    std::snprintf(szField, sizeof szField, "S%d%02X", nType, byCount);
    strText += szField;
    unsigned nSum = byCount;
    // Writing and summing are done together, so the checksum covers exactly the bytes written
    // after the type.
    const auto append = [&](BYTE by) {
        std::snprintf(szField, sizeof szField, "%02X", by);
        strText += szField;
        nSum += by;
    };
    // The address goes out high byte first.
    for (std::size_t n = nAddressBytes; n-- > 0;)
        append(static_cast<BYTE>(nAddress >> (8 * n)));
    for (BYTE by : data)
        append(by);
    // The checksum is the ones' complement of the sum's low byte. An S9 record with address 0 sums
    // to 3 and ends in FC, giving S9030000FC.
    std::snprintf(szField, sizeof szField, "%02X\n", static_cast<BYTE>(~nSum));
    strText += szField;
}

}  // namespace

std::string FormatSRecord(std::span<const BYTE> memory, bool bWhole)
{
    const std::size_t nUsed = UsedLength(memory, bWhole);
    // At exactly 0x10000 bytes the last address is still 0xFFFF, so two address bytes are enough.
    const bool bShort = nUsed <= 0x10000;
    const std::size_t nAddressBytes = bShort ? 2 : 3;
    std::string strText;
    static constexpr BYTE kHeader[] = {'q', 'u', 'o', 'r', 'i', 'x'};
    AppendSRecord(strText, 0, 2, 0, kHeader);
    std::uint32_t nRecords = 0;
    for (std::size_t nOffset = 0; nOffset < nUsed; nOffset += kSRecordBytes, ++nRecords)
        AppendSRecord(strText, bShort ? 1 : 2, nAddressBytes, static_cast<std::uint32_t>(nOffset),
                      memory.subspan(nOffset, std::min(kSRecordBytes, nUsed - nOffset)));
    // The count of data records takes the place of the address, so it needs the three-byte form
    // once it passes 0xFFFF. Header and end records are not counted.
    if (nRecords <= 0xFFFF)
        AppendSRecord(strText, 5, 2, nRecords, {});
    else
        AppendSRecord(strText, 6, 3, nRecords, {});
    AppendSRecord(strText, bShort ? 9 : 8, nAddressBytes, 0, {});
    return strText;
}

std::string FormatValueList(std::span<const BYTE> memory, FileFormat format)
{
    std::string strText;
    for (BYTE by : memory) {
        if (!strText.empty())
            strText += ',';
        char szValue[16];
        switch (format) {
        case FileFormat::Hexadecimal:
            std::snprintf(szValue, sizeof szValue, "0x%02x", by);
            break;
        case FileFormat::Octal:
            // Zero is a case of its own, as "0%o" would print it as 00.
            std::snprintf(szValue, sizeof szValue, by == 0 ? "0" : "0%o", by);
            break;
        case FileFormat::Binary: {
            std::string strBits;
            for (int nBit = 7; nBit >= 0; --nBit) {
                // Leading zeros are skipped until the first 1, so 5 becomes 0b101. Bit 0 is always
                // written, which makes zero 0b0.
                if (!strBits.empty() || ((by >> nBit) & 1) != 0 || nBit == 0)
                    strBits += ((by >> nBit) & 1) != 0 ? '1' : '0';
            }
            std::snprintf(szValue, sizeof szValue, "0b%s", strBits.c_str());
            break;
        }
        default:
            std::snprintf(szValue, sizeof szValue, "%u", by);
            break;
        }
        strText += szValue;
    }
    return strText + "\n";
}

std::string FormatMemory(std::span<const BYTE> memory, FileFormat format, bool bWhole)
{
    switch (format) {
    case FileFormat::IntelHex:
        return FormatIntelHex(memory, bWhole);
    case FileFormat::SRecord:
        return FormatSRecord(memory, bWhole);
    case FileFormat::RawBinary:
        // The length is passed explicitly because the data may hold zero bytes, which would
        // otherwise end the string early.
        return {reinterpret_cast<const char*>(memory.data()), UsedLength(memory, bWhole)};
    default:
        return FormatValueList(memory.first(UsedLength(memory, bWhole)), format);
    }
}

bool ChooseOutputFormat(const std::string& strPath, std::optional<FileFormat> asked, FileFormat fallback,
                        FileFormat& format, std::string& strError)
{
    std::optional<FileFormat> named;
    if (strPath != "-")
        named = FormatOfName(strPath);
    // A request comes first, then the name's extension, then the fallback. The result can
    // therefore differ from the named format only when a request overrode it, which the second
    // test below refuses.
    format = asked ? *asked : named ? *named : fallback;
    if (format == FileFormat::Elf) {
        strError = strPath + ": a read is never written as an ELF: choose Intel HEX, S-record or raw binary";
        return false;
    }
    if (named && *named != format) {
        strError = strPath + ": its name says " + FileFormatName(*named) + ", so it is not written as " +
                   FileFormatName(format) + ": choose a name that fits (or no extension)";
        return false;
    }
    return true;
}

bool SaveMemoryFile(const std::string& strPath, FileFormat format, std::span<const BYTE> memory, bool bWhole,
                    std::FILE* pOut, std::string& strError)
{
    const std::string strText = FormatMemory(memory, format, bWhole);
    if (strPath == "-") {
        // The flush is checked too, since buffered output may fail only when it is really written.
        if (std::fwrite(strText.data(), 1, strText.size(), pOut) != strText.size() || std::fflush(pOut) != 0) {
            strError = std::string("standard output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    CFileReplacement file;
    // The chain stops at the first failure, so Commit is reached only after a full write.
    if (!file.Open(strPath) || !file.Write(strText.data(), strText.size()) || !file.Commit()) {
        strError = strPath + ": " + file.Reason();
        return false;
    }
    return true;
}
