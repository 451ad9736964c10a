// Motorola S-record files read strictly into a file image: an optional S0
// header first, S1/S2/S3 data at their 16-, 24- or 32-bit addresses (placed
// as Intel HEX data is, flash up to 256 KB and avr-gcc's sections above
// it), S5/S6 record counts checked against the data records before them,
// and one S7/S8/S9 end record. Every record's length and checksum is
// checked; any fault is refused naming the line.
#pragma once

#include "FileImage.h"

#include <string>
#include <string_view>

// As large as the largest HEX file: S-records take about as many characters.
inline constexpr std::size_t kMaxSRecordFileSize = std::size_t{4} * 1024 * 1024;

// False with strError ("NAME: ..." or "NAME line N: ...") on any fault.
bool DecodeSRecord(std::string_view text, const std::string& strName, CFileImage& image, std::string& strError);
