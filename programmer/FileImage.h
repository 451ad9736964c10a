// What a program file gives for each memory of an AVR: flash, EEPROM, the
// fuse bytes, the lock byte and the signature, each as a memory image from
// its own address 0. The decoders of every file format fill one; a caller
// takes the memory it wants and never gets another memory's bytes.
//
// Files place their data in one of two ways. An ELF, and a HEX or S-record
// file made from a whole avr-gcc program, give each byte's memory by its
// address (flash from 0, EEPROM at 0x810000, fuses at 0x820000, lock at
// 0x830000, signature at 0x840000): each memory is its own section then.
// A file that only holds data from address 0 (a flash or EEPROM backup,
// raw binary, a single fuse byte) does not say which memory it is for: its
// data is that of whichever memory the caller writes it to.
#pragma once

#include "MemoryImage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum class AvrMemory : std::uint8_t { Flash, Eeprom, Fuses, Lock, Signature };
inline constexpr std::size_t kAvrMemories = 5;

// Where avr-gcc's linker puts each memory, and how large it may be: the
// largest part's flash is 256 KB, its EEPROM 4 KB of a 64 KB space.
struct AvrSection {
    AvrMemory memory;
    const char* pszName;
    std::uint64_t nAddress;
    std::uint64_t nSpace;
};
inline constexpr std::array<AvrSection, kAvrMemories> kAvrSections = {{
    {AvrMemory::Flash, "flash", 0x000000, 0x40000},
    {AvrMemory::Eeprom, "EEPROM", 0x810000, 0x10000},
    {AvrMemory::Fuses, "fuses", 0x820000, 3},
    {AvrMemory::Lock, "lock", 0x830000, 1},
    {AvrMemory::Signature, "signature", 0x840000, 3},
}};

inline const AvrSection& SectionOf(AvrMemory memory) { return kAvrSections[static_cast<std::size_t>(memory)]; }

class CFileImage {
public:
    // The memory's bytes: its own section where the file places its data
    // by memory; otherwise the file's data from address 0, whatever memory
    // is asked for.
    const CMemoryImage& Of(AvrMemory memory) const
    {
        return m_images[static_cast<std::size_t>(m_bPlaced ? memory : AvrMemory::Flash)];
    }
    // Whether the file gives any byte of that memory.
    bool Has(AvrMemory memory) const { return Of(memory).Size() != 0; }
    // Whether the file gives each byte's memory by its address.
    bool Placed() const { return m_bPlaced; }
    // Where the file first gives a byte of the memory, for messages: "line
    // 3", "program header 2"; empty for a file without lines or headers.
    const std::string& Origin(AvrMemory memory) const { return m_origins[static_cast<std::size_t>(memory)]; }
    // The AVR address of that first byte.
    std::uint64_t OriginAddress(AvrMemory memory) const { return m_originAddresses[static_cast<std::size_t>(memory)]; }

    // For the decoders: the image of a section (flash: the data from 0).
    CMemoryImage& Section(AvrMemory memory) { return m_images[static_cast<std::size_t>(memory)]; }
    void SetPlaced() { m_bPlaced = true; }
    void NoteOrigin(AvrMemory memory, const std::string& strOrigin, std::uint64_t nAddress)
    {
        const auto nIndex = static_cast<std::size_t>(memory);
        if (m_images[nIndex].Size() == 0) {
            m_origins[nIndex] = strOrigin;
            m_originAddresses[nIndex] = nAddress;
        }
    }
    // True when no memory has a byte.
    bool Empty() const
    {
        return std::ranges::all_of(m_images, [](const CMemoryImage& image) { return image.Size() == 0; });
    }

private:
    std::array<CMemoryImage, kAvrMemories> m_images;
    std::array<std::string, kAvrMemories> m_origins;
    std::array<std::uint64_t, kAvrMemories> m_originAddresses{};
    bool m_bPlaced = false;
};
