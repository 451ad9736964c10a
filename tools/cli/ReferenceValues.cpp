/*
 * Turns the FILE and FMT of one operation into a format or into bytes, and leaves the memory chips
 * themselves alone. For a read, OutputFormat checks the letter and passes the choice on with the
 * file name. For a write or verify, InputImage builds a CFileImage from typed values or from a
 * loaded file, then picks out the part that belongs to the requested memory. Fuses and the lock
 * byte go through OneByte, which insists on a single value; the other memories take a whole
 * section. Failures return false with the reason in strError.
 */
#include "ReferenceValues.h"

#include "CliText.h"
#include "MemoryFileWriter.h"

#include <optional>

namespace {

// Letters m and a are absent because they name no file format: InputImage deals with both before
// it calls this, and OutputFormat refuses them through the empty result.
std::optional<FileFormat> FormatOfLetter(char chLetter)
{
    switch (chLetter) {
    case 'i':
        return FileFormat::IntelHex;
    case 's':
        return FileFormat::SRecord;
    case 'r':
        return FileFormat::RawBinary;
    case 'e':
        return FileFormat::Elf;
    case 'd':
        return FileFormat::Decimal;
    case 'h':
        return FileFormat::Hexadecimal;
    case 'o':
        return FileFormat::Octal;
    case 'b':
        return FileFormat::Binary;
    default:
        break;
    }
    return std::nullopt;
}

// Reads one value with its base taken from the prefix: 0xE2 gives 226, 0b101 gives 5. A bare 0 is
// decimal zero, while 007 and a prefix without digits, such as 0x, end in the leading-zero
// refusal.
std::optional<BYTE> ParseValue(const std::string& strValue)
{
    int nBase = 10;
    std::string strDigits = strValue;
    if (strValue.size() > 2 && (strValue.starts_with("0x") || strValue.starts_with("0X"))) {
        nBase = 16;
        strDigits = strValue.substr(2);
    } else if (strValue.size() > 2 && (strValue.starts_with("0b") || strValue.starts_with("0B"))) {
        nBase = 2;
        strDigits = strValue.substr(2);
    } else if (strValue.size() > 1 && strValue[0] == '0') {
        return std::nullopt;
    }
    const char* pszAllowed = nBase == 16 ? "0123456789abcdefABCDEF" : nBase == 2 ? "01" : "0123456789";
    // std::stoul would accept a sign and ignore trailing text, and it throws on overflow. Checking
    // the digits and capping them at eight first rules all that out, so 256 reaches the range test
    // below and is refused there.
    if (strDigits.empty() || strDigits.size() > 8 || strDigits.find_first_not_of(pszAllowed) != std::string::npos)
        return std::nullopt;
    const unsigned long nValue = std::stoul(strDigits, nullptr, nBase);
    return nValue <= 0xFF ? std::optional<BYTE>(static_cast<BYTE>(nValue)) : std::nullopt;
}

// The one byte of a fuse or the lock byte: from its section where the file
// places its data by memory, else the file's byte at address 0.
bool OneByte(const CFileImage& file, AvrMemory section, std::size_t nIndex, const std::string& strFile,
             const char* pszMemory, CMemoryImage& image, std::string& strError)
{
    const CMemoryImage& data = file.Placed() ? file.Of(section) : file.Of(AvrMemory::Flash);
    const std::size_t nAt = file.Placed() ? nIndex : 0;
    if (!data.Names(nAt)) {
        strError = strFile + ": holds no " + pszMemory + " byte";
        return false;
    }
    // A placed file may carry several fuses, so only an unplaced one is measured: two bytes given
    // for the low fuse are refused rather than cut to the first.
    if (!file.Placed() && data.Size() != 1) {
        strError = strFile + Format(": gives %zu bytes, but the %s is one byte", data.Size(), pszMemory);
        return false;
    }
    image = {};
    // The byte moves to address 0 whatever its place in the section, so the high fuse from index 1
    // also ends up at 0.
    image.Set(0, data.bytes[nAt]);
    return true;
}

}  // namespace

bool OutputFormat(const CReferenceOperation& operation, FileFormat& format, std::string& strError)
{
    std::optional<FileFormat> asked;
    if (operation.chFormat) {
        asked = FormatOfLetter(*operation.chFormat);
        if (!asked || asked == FileFormat::Elf) {
            strError = std::string("format ") + *operation.chFormat +
                       " is for writes and verifies; a read writes i, s, r, d, h, o or b";
            return false;
        }
    }
    return ChooseOutputFormat(operation.strFile, asked, FileFormat::RawBinary, format, strError);
}

bool ParseImmediateValues(const std::string& strText, std::vector<BYTE>& bytes, std::string& strError)
{
    bytes.clear();
    std::size_t nStart = 0;
    // Empty pieces are skipped, so a comma followed by a blank separates just once. In "1, 2" the
    // pieces are "1", "" and "2"; the last end is 4, nStart becomes 5 and the loop stops.
    while (nStart <= strText.size()) {
        const std::size_t nEnd = std::min(strText.find_first_of(", \t", nStart), strText.size());
        const std::string strValue = strText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (strValue.empty())
            continue;
        const std::optional<BYTE> byValue = ParseValue(strValue);
        if (!byValue) {
            strError = "'" + strValue + "' is not a byte value: give 0x hex (0xE2), 0b binary or decimal, 0 to 255";
            return false;
        }
        bytes.push_back(*byValue);
    }
    if (bytes.empty())
        strError = "no values given";
    return !bytes.empty();
}

bool InputImage(const CReferenceOperation& operation, ReferenceMemory memory, const PartInfo& part, CMemoryImage& image,
                std::string& strError)
{
    CFileImage file;
    const std::string& strFile = operation.strFile;
    if (operation.chFormat == 'm') {
        std::vector<BYTE> bytes;
        if (!ParseImmediateValues(strFile, bytes, strError))
            return false;
        // Typed values are stored from address 0 in the section that OneByte reads for an unplaced
        // file.
        CMemoryImage& data = file.Section(AvrMemory::Flash);
        for (std::size_t n = 0; n < bytes.size(); ++n)
            data.Set(n, bytes[n]);
    } else {
        std::optional<FileFormat> format;
        // With no FMT, or with a, format stays empty and the choice is left to LoadProgramFile.
        if (operation.chFormat && operation.chFormat != 'a') {
            format = FormatOfLetter(*operation.chFormat);
            if (!IsInputFormat(*format)) {
                strError = std::string("format ") + *operation.chFormat +
                           " is written by reads only; a write or verify takes i, s, r, e, m or a";
                return false;
            }
        }
        if (!LoadProgramFile(strFile, format, &part, file, strError))
            return false;
    }
    const std::string strName = strFile == "-" ? "standard input" : strFile;
    switch (memory) {
    case ReferenceMemory::LowFuse:
        return OneByte(file, AvrMemory::Fuses, 0, strName, "low fuse", image, strError);
    case ReferenceMemory::HighFuse:
        return OneByte(file, AvrMemory::Fuses, 1, strName, "high fuse", image, strError);
    case ReferenceMemory::ExtendedFuse:
        return OneByte(file, AvrMemory::Fuses, 2, strName, "extended fuse", image, strError);
    case ReferenceMemory::Lock:
        return OneByte(file, AvrMemory::Lock, 0, strName, "lock", image, strError);
    case ReferenceMemory::Eeprom:
        image = file.Of(AvrMemory::Eeprom);
        break;
    case ReferenceMemory::Signature:
        image = file.Of(AvrMemory::Signature);
        break;
    default:
        // The calibration bytes have no section: only a file from address 0
        // gives them.
        image = memory == ReferenceMemory::Calibration && file.Placed() ? CMemoryImage() : file.Of(AvrMemory::Flash);
        break;
    }
    if (image.Size() == 0)
        strError = strName + ": holds no " + ReferenceMemoryName(memory) + " data";
    return image.Size() != 0;
}
