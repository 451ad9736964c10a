// What the two text formats of program files (Intel HEX and S-record)
// share: lines that end in LF, CR LF or CR, hex digit pairs read strictly,
// and a character named as a user can find it in the file.
#pragma once

#include "Types.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Calls onLine with each line that holds anything but trailing blanks, and
// its number (from 1), until it returns a reason; that reason, or nothing.
std::string ForEachRecordLine(std::string_view text,
                              const std::function<std::string(std::string_view line, std::size_t nLine)>& onLine);

// The bytes the hex digits from column nFirst (0-based) on spell; what is
// wrong with them (a character that is no digit, with its column, or an
// odd count), or nothing.
std::string ReadHexPairs(std::string_view line, std::size_t nFirst, std::vector<BYTE>& bytes);

// "'x'" for a printable character, "the byte 0x01" for any other.
std::string CharacterText(char ch);
