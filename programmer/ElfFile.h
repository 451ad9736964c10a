// ELF files as avr-gcc links them, read into a file image: a 32-bit,
// little-endian executable for the AVR (machine 83). Its loadable segments
// (PT_LOAD program headers) are placed at their physical load address,
// p_paddr, by AVR address: flash from 0 (the .text, and .data's initial
// values, whose run address is in SRAM at 0x800100 but which is loaded
// into flash after .text), .eeprom at 0x810000, .fuse at 0x820000 (low,
// high, extended), .lock at 0x830000, .signature at 0x840000. Sections
// outside the flash never reach the flash image.
//
// Refused by name: a file that is no ELF, a 64-bit or big-endian ELF, an
// ELF for another machine, one that is not an executable (a relocatable
// object), truncated headers, a segment past the file's end, data that lies
// in no AVR memory and, where the part is given, data past its memories.
#pragma once

#include "FileImage.h"
#include "Types.h"

#include <span>
#include <string>

struct PartInfo;

// The first four bytes of every ELF file.
inline constexpr BYTE kElfMagic[4] = {0x7F, 'E', 'L', 'F'};

// pPart: the part the file is for, where known; null: any part's sizes.
// False with strError ("NAME: ...") on any fault.
bool DecodeElf(std::span<const BYTE> contents, const std::string& strName, const PartInfo* pPart, CFileImage& image,
               std::string& strError);
