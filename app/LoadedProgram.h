// The program file the window works on: read through the same decoders as
// the terminal tool (Intel HEX with 02/04 records, ELF as avr-gcc writes
// it, S-record, raw binary), with what it gives for each memory, and what
// the file was on disk when it was read, so that a build since is noticed
// and loaded again before the next operation.
#pragma once

#include "FileFormats.h"
#include "FileImage.h"

#include <cstdint>
#include <string>

class CLoadedProgram {
public:
    // Reads and decodes strPath, and gives its bytes in *pstrContents where
    // asked; false with strError ("FILE: reason"), and whatever was loaded
    // before stays.
    bool Load(const std::string& strPath, std::string& strError, std::string* pstrContents = nullptr);
    void Clear() { *this = CLoadedProgram(); }

    bool IsLoaded() const { return !m_strPath.empty(); }
    const std::string& Path() const { return m_strPath; }
    // The file's name without its folder: "blink.hex".
    std::string Name() const;
    FileFormat Format() const { return m_format; }
    const CFileImage& File() const { return m_file; }
    const CMemoryImage& Flash() const { return m_file.Of(AvrMemory::Flash); }
    // The EEPROM and fuse sections where the file places them by memory (an
    // ELF, or a HEX file of a whole avr-gcc program); empty otherwise.
    const CMemoryImage& Eeprom() const;
    const CMemoryImage& Fuses() const;
    // How many bytes of the memory the file names.
    static std::size_t NamedBytes(const CMemoryImage& image);
    // "blink.elf: 3120 bytes of flash, 64 of EEPROM, fuses low=0xE2 (ELF)".
    std::string Summary() const;

    // Whether the file on disk is no longer the one read: another size,
    // time of change or file in its place, or gone.
    bool ChangedOnDisk() const;

private:
    struct FileIdentity {
        std::uint64_t nDevice = 0;
        std::uint64_t nInode = 0;
        std::int64_t nSize = -1;
        std::int64_t nChangedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const std::string& strPath);

    std::string m_strPath;
    FileFormat m_format = FileFormat::IntelHex;
    CFileImage m_file;
    FileIdentity m_identity;
};
