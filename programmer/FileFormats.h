// The formats of program files, told by a file's name and contents, and
// reading a file of any of them into a file image: the one way the window
// and the terminal tool load what they program. The decoders of the
// formats are each a file of their own; this chooses between them.
#pragma once

#include "FileImage.h"
#include "Types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct PartInfo;

enum class FileFormat : std::uint8_t {
    IntelHex,
    SRecord,
    RawBinary,
    Elf,
    // Output only: one line of comma-separated values.
    Decimal,
    Hexadecimal,
    Octal,
    Binary,
};

// "Intel HEX", "S-record", "raw binary", "ELF", "decimal values", ...
const char* FileFormatName(FileFormat format);
// Whether the format is one a memory can be written from.
bool IsInputFormat(FileFormat format);

// The format the name's extension says (.hex, .ihex, .ihx, .srec, .s19,
// .s28, .s37, .bin, .elf; any case); nothing for any other name.
std::optional<FileFormat> FormatOfName(const std::string& strName);
// The format the contents show: ELF by its magic bytes, Intel HEX by ':',
// S-record by "S0"-"S9", raw binary otherwise.
FileFormat FormatOfContents(std::span<const BYTE> contents);
// The format of a file with no format given: an ELF by its magic bytes
// whatever its name; otherwise what its name says, and where it says
// nothing, what its contents show. A raw binary whose first byte happens to
// be ':' stays binary when it is named .bin, and a damaged .hex file is
// refused as HEX rather than taken for binary.
FileFormat ChooseFormat(const std::string& strName, std::span<const BYTE> contents);

// The whole file, or standard input for "-"; false with strError ("FILE:
// reason") when it cannot be read, is a directory or is far larger than
// any program file.
bool ReadProgramFile(const std::string& strPath, std::string& strContents, std::string& strError);

// Decodes contents in the format; pPart, where known, bounds an ELF's
// segments by the part's memories. False with strError naming strName and,
// for text, the line or, for binary, the byte offset.
bool DecodeProgramFile(std::string_view contents, const std::string& strName, FileFormat format, const PartInfo* pPart,
                       CFileImage& image, std::string& strError);
// Reads and decodes the file; no format: ChooseFormat's.
bool LoadProgramFile(const std::string& strPath, std::optional<FileFormat> format, const PartInfo* pPart,
                     CFileImage& image, std::string& strError);
