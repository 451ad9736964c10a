// Memory read from a chip, written as a file in any output format: Intel
// HEX, S-record, raw binary from address 0, or one line of comma-separated
// values (decimal, 0x hex, 0 octal, 0b binary). A file is replaced safely
// (port/FileReplacement: never seen half written), and "-" is standard
// output, which then carries the data alone.
#pragma once

#include "FileFormats.h"
#include "Types.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>

// S-records of 16 data bytes each after an S0 header: S1 with an S9 end
// where every address fits 16 bits, S2 with S8 where it fits 24, and an S5
// count (S6 past 65535 records). Trailing erased bytes are left out unless
// bWhole, as the HEX writer does.
std::string FormatSRecord(std::span<const BYTE> memory, bool bWhole = false);
// One line of the values, comma-separated, ending in a line break.
std::string FormatValueList(std::span<const BYTE> memory, FileFormat format);
// The memory in the format; an ELF is never written.
std::string FormatMemory(std::span<const BYTE> memory, FileFormat format, bool bWhole);

// The format a read writes: the one asked for, unless the name's extension
// says another (a refusal: the file would lie about its contents); none
// asked: the extension's, else fallback. False with strError ("FILE: ...").
bool ChooseOutputFormat(const std::string& strPath, std::optional<FileFormat> asked, FileFormat fallback,
                        FileFormat& format, std::string& strError);

// Writes the memory to strPath ("-": to pOut). bWhole keeps the trailing
// erased bytes (an EEPROM backup restores only with them). False with
// strError ("FILE: reason").
bool SaveMemoryFile(const std::string& strPath, FileFormat format, std::span<const BYTE> memory, bool bWhole,
                    std::FILE* pOut, std::string& strError);
