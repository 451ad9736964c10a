// Places the bytes a program file gives into the memories of a file image
// by their AVR address (flash from 0, EEPROM at 0x810000, fuses, lock and
// signature above it), refusing a byte that lies in no memory or that the
// file gives twice. The text formats (Intel HEX, S-record) and the ELF
// decoder share it, so that every format places and refuses alike.
#pragma once

#include "FileImage.h"
#include "Types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CFilePlacement {
public:
    // pszUnit names what gives a byte in messages: "line " or "program
    // header ", followed by its number.
    CFilePlacement(CFileImage& image, const char* pszUnit);

    // Places the byte given by the file's nOrigin-th line or header; what is
    // wrong with it, or nothing.
    std::string Place(std::uint64_t nAddress, BYTE byValue, std::size_t nOrigin);

private:
    CFileImage& m_image;
    const char* m_pszUnit;
    // The line or header that gave each named byte, per memory.
    std::array<std::vector<std::size_t>, kAvrMemories> m_origins;
};

// "0x%llX" with its value, as every placement message writes an address.
std::string AddressText(std::uint64_t nAddress, int nDigits = 0);
