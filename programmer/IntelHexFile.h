// Intel HEX files read strictly into a file image: every data record where
// its extended segment (02) or linear (04) address puts it, flash data up to
// 256 KB and, in a file made from a whole avr-gcc program, the EEPROM,
// fuse, lock and signature sections above it. A byte given twice, a
// character that is no hex digit, a wrong checksum or length, an unknown
// record type, a record after the end record and a missing end record are
// refused naming the line.
#pragma once

#include "FileImage.h"

#include <string>
#include <string_view>

// The most text a HEX file of 256 KB of data takes, and more in short records.
inline constexpr std::size_t kMaxHexFileSize = std::size_t{4} * 1024 * 1024;

// False with strError ("NAME: ..." or "NAME line N: ...") on any fault.
bool DecodeIntelHex(std::string_view text, const std::string& strName, CFileImage& image, std::string& strError);
