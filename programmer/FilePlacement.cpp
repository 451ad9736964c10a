#include "FilePlacement.h"

#include <cstdio>

std::string AddressText(std::uint64_t nAddress, int nDigits)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "0x%0*llX", nDigits, static_cast<unsigned long long>(nAddress));
    return szText;
}

CFilePlacement::CFilePlacement(CFileImage& image, const char* pszUnit) : m_image(image), m_pszUnit(pszUnit) {}

std::string CFilePlacement::Place(std::uint64_t nAddress, BYTE byValue, std::size_t nOrigin)
{
    for (const AvrSection& section : kAvrSections) {
        if (nAddress < section.nAddress || nAddress >= section.nAddress + section.nSpace)
            continue;
        const std::uint64_t nIndex = nAddress - section.nAddress;
        CMemoryImage& target = m_image.Section(section.memory);
        std::vector<std::size_t>& origins = m_origins[static_cast<std::size_t>(section.memory)];
        // Two records for one byte are two programs mixed up: which one the
        // file means cannot be told, so neither is taken.
        if (target.Names(nIndex))
            return "data at address " + AddressText(nAddress, 4) + " was already given on " + m_pszUnit +
                   std::to_string(origins[nIndex]);
        m_image.NoteOrigin(section.memory, m_pszUnit + std::to_string(nOrigin), nAddress);
        // A byte above the flash says the file is a whole program's: its
        // addresses name the memories.
        if (section.memory != AvrMemory::Flash)
            m_image.SetPlaced();
        target.Set(nIndex, byValue);
        origins.resize(target.Size());
        origins[nIndex] = nOrigin;
        return {};
    }
    // avr-gcc's SRAM starts at 0x800000: below it, only flash can be meant.
    constexpr std::uint64_t kSram = 0x800000;
    if (nAddress < kSram)
        return "data at address " + AddressText(nAddress) + ": past the 256 KB of flash any part has";
    return "data at address " + AddressText(nAddress) +
           " lies in no AVR memory (flash from 0, EEPROM from 0x810000, fuses at 0x820000, lock at 0x830000, "
           "signature at 0x840000)";
}
