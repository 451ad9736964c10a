/*
 * Reads a program file into memory, settles its format and hands the contents to that format's
 * decoder. LoadProgramFile runs the whole path: ReadProgramFile fetches the bytes, ChooseFormat
 * decides where the caller named no format, and DecodeProgramFile dispatches. Raw binary is
 * decoded here, the other input formats by decoders of their own. Reading and decoding report
 * failure by returning false with a text in strError, and a failed read ends the path.
 */
#include "FileFormats.h"

#include "ElfFile.h"
#include "FilePlacement.h"
#include "IntelHexFile.h"
#include "SRecordFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// An ELF with its debugging information is several times its program; a
// file far past that is no AVR program.
constexpr std::size_t kMaxFileSize = std::size_t{64} * 1024 * 1024;

// Extensions are kept in lower case with their dot, the form FormatOfName compares; an entry in
// capitals would never match.
constexpr std::pair<const char*, FileFormat> kExtensions[] = {
    {".hex", FileFormat::IntelHex}, {".ihex", FileFormat::IntelHex}, {".ihx", FileFormat::IntelHex},
    {".eep", FileFormat::IntelHex}, {".srec", FileFormat::SRecord},  {".s19", FileFormat::SRecord},
    {".s28", FileFormat::SRecord},  {".s37", FileFormat::SRecord},   {".bin", FileFormat::RawBinary},
    {".elf", FileFormat::Elf},
};

std::span<const BYTE> Bytes(std::string_view text) { return {reinterpret_cast<const BYTE*>(text.data()), text.size()}; }

// Raw binary: every byte from address 0, which memory it is for being the
// caller's to say.
bool DecodeRawBinary(std::span<const BYTE> contents, const std::string& strName, CFileImage& image,
                     std::string& strError)
{
    const std::uint64_t nSpace = SectionOf(AvrMemory::Flash).nSpace;
    if (contents.size() > nSpace) {
        strError = strName + ": byte offset " + AddressText(nSpace) + ": " + std::to_string(contents.size()) +
                   " bytes, past the 256 KB of flash any part has";
        return false;
    }
    if (contents.empty()) {
        strError = strName + ": holds no data (the file is empty)";
        return false;
    }
    CFileImage decoded;
    CMemoryImage& data = decoded.Section(AvrMemory::Flash);
    data.bytes.assign(contents.begin(), contents.end());
    // A raw file has no gaps, so each byte counts as given: 100 bytes fill addresses 0 to 99 and
    // set 100 flags.
    data.named.assign(contents.size(), true);
    image = std::move(decoded);
    return true;
}

// Appends until read answers 0, since a pipe or terminal may hand over less than a full buffer at
// a time. The descriptor stays open for the caller, and on failure what was read so far stays in
// strContents.
bool Reading(int fd, const std::string& strPath, std::string& strContents, std::string& strError)
{
    char chBuffer[65536];
    for (;;) {
        const ssize_t nRead = ::read(fd, chBuffer, sizeof chBuffer);
        // A signal that interrupts the call before any data arrives is no error; the read is
        // repeated.
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            strError = strPath + ": " + std::strerror(errno);
            return false;
        }
        if (nRead == 0)
            return true;
        strContents.append(chBuffer, static_cast<std::size_t>(nRead));
        // Checked after each block, so an endless input stops within one buffer past the bound.
        // Exactly 67108864 bytes are still accepted.
        if (strContents.size() > kMaxFileSize) {
            strError =
                strPath + ": too large: no AVR program file has more than " + std::to_string(kMaxFileSize) + " bytes";
            return false;
        }
    }
}

}  // namespace

const char* FileFormatName(FileFormat format)
{
    switch (format) {
    case FileFormat::IntelHex:
        return "Intel HEX";
    case FileFormat::SRecord:
        return "S-record";
    case FileFormat::RawBinary:
        return "raw binary";
    case FileFormat::Elf:
        return "ELF";
    case FileFormat::Decimal:
        return "decimal values";
    case FileFormat::Hexadecimal:
        return "hex values";
    case FileFormat::Octal:
        return "octal values";
    case FileFormat::Binary:
        return "binary values";
    }
    return "?";
}

// These four must stay the ones DecodeProgramFile has a case for.
bool IsInputFormat(FileFormat format)
{
    return format == FileFormat::IntelHex || format == FileFormat::SRecord || format == FileFormat::RawBinary ||
           format == FileFormat::Elf;
}

std::optional<FileFormat> FormatOfName(const std::string& strName)
{
    // Looking for either character keeps dots in directory names out: "build.d/out" stops at the
    // slash and has no extension, while "out/prog.HEX" gives ".HEX".
    const std::size_t nDot = strName.find_last_of("./");
    if (nDot == std::string::npos || strName[nDot] != '.')
        return std::nullopt;
    std::string strExtension = strName.substr(nDot);
    // The cast to unsigned char is needed because tolower is undefined for most negative values,
    // which a char above 0x7F can have.
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
    const auto* pFound = std::find_if(std::begin(kExtensions), std::end(kExtensions),
                                      [&](const auto& extension) { return strExtension == extension.first; });
    return pFound != std::end(kExtensions) ? std::optional<FileFormat>(pFound->second) : std::nullopt;
}

FileFormat FormatOfContents(std::span<const BYTE> contents)
{
    if (contents.size() >= sizeof kElfMagic && std::equal(std::begin(kElfMagic), std::end(kElfMagic), contents.data()))
        return FileFormat::Elf;
    if (!contents.empty() && contents[0] == ':')
        return FileFormat::IntelHex;
    if (contents.size() >= 2 && contents[0] == 'S' && contents[1] >= '0' && contents[1] <= '9')
        return FileFormat::SRecord;
    return FileFormat::RawBinary;
}

FileFormat ChooseFormat(const std::string& strName, std::span<const BYTE> contents)
{
    const FileFormat shown = FormatOfContents(contents);
    if (shown == FileFormat::Elf)
        return shown;
    // The "-" of standard input has no extension, so its format comes from the contents.
    return FormatOfName(strName).value_or(shown);
}

bool ReadProgramFile(const std::string& strPath, std::string& strContents, std::string& strError)
{
    // Reading only appends, so text left from an earlier file must go first.
    strContents.clear();
    if (strPath == "-")
        return Reading(STDIN_FILENO, "standard input", strContents, strError);
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strError = strPath + ": " + (errno == ENAMETOOLONG ? "the name is too long" : std::strerror(errno));
        return false;
    }
    struct stat status {};
    bool bRead = false;
    // Opening a directory for reading succeeds and the failure would come at the first read, so it
    // is caught here with a clearer message. If fstat itself fails, the read is still tried.
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        strError = strPath + ": it is a directory: give a program file (HEX, ELF, S-record or binary)";
    else
        bRead = Reading(fd, strPath, strContents, strError);
    ::close(fd);
    return bRead;
}

bool DecodeProgramFile(std::string_view contents, const std::string& strName, FileFormat format, const PartInfo* pPart,
                       CFileImage& image, std::string& strError)
{
    switch (format) {
    case FileFormat::IntelHex:
        return DecodeIntelHex(contents, strName, image, strError);
    case FileFormat::SRecord:
        return DecodeSRecord(contents, strName, image, strError);
    case FileFormat::RawBinary:
        return DecodeRawBinary(Bytes(contents), strName, image, strError);
    case FileFormat::Elf:
        return DecodeElf(Bytes(contents), strName, pPart, image, strError);
    default:
        break;
    }
    // The output-only formats end here; their names are plurals, which the text relies on, as in
    // "hex values are written by reads only".
    strError =
        strName + ": " + FileFormatName(format) + " are written by reads only; a memory is not written from them";
    return false;
}

bool LoadProgramFile(const std::string& strPath, std::optional<FileFormat> format, const PartInfo* pPart,
                     CFileImage& image, std::string& strError)
{
    std::string strContents;
    if (!ReadProgramFile(strPath, strContents, strError))
        return false;
    const std::string strName = strPath == "-" ? std::string("standard input") : strPath;
    // The argument of value_or is evaluated in any case, so ChooseFormat runs even when a format
    // was given and its answer is then dropped. The decoders get views into strContents, which
    // must live until they return.
    return DecodeProgramFile(strContents, strName, format.value_or(ChooseFormat(strPath, Bytes(strContents))), pPart,
                             image, strError);
}
