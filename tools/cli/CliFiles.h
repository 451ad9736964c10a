// The program files of quorix-cli's own commands, in any format the core
// reads (Intel HEX, ELF, S-record, raw binary: by extension or contents):
// the memory each command takes from its file, and the files its reads
// write (by extension: raw binary, S-record, else Intel HEX; "-" is
// standard output).
#pragma once

#include "FileImage.h"
#include "MemoryImage.h"

#include <string>

// Whether a command's argument names a file of fuse values rather than
// NAME=VALUE pairs: write-fuses main.elf.
bool IsFuseFile(const std::string& strArgument);

// Loads the command's file and takes the memory the command writes or
// compares: the flash for program, verify and auto (a HEX or S-record file
// that also holds avr-gcc's EEPROM or other sections is refused, naming
// the line, so that no part of it is silently left out), the EEPROM for
// eeprom-write, the fuse section for write-fuses. False with strError.
bool LoadCommandFile(const std::string& strCommand, const std::string& strPath, CFileImage& file, CMemoryImage& image,
                     std::string& strError);
