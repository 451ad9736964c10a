/*
 * Decodes a program file into one image per memory and remembers the file's identity on disk. Load
 * works on locals and fills the members only once all checks have passed, so a failed load leaves
 * the earlier program whole. The accessors and Summary read that stored image, while ChangedOnDisk
 * compares a fresh stat with the stored identity.
 */
#include "LoadedProgram.h"

#include "Fuses.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <sys/stat.h>

namespace {
// Outlives every call, because Eeprom and Fuses return references to it.
const CMemoryImage kNoBytes;
}  // namespace

bool CLoadedProgram::Load(const std::string& strPath, std::string& strError, std::string* pstrContents)
{
    // The identity first: a build that writes the file again while it is
    // read is then seen as a change, never missed.
    const FileIdentity identity = IdentityOf(strPath);
    std::string strContents;
    if (!ReadProgramFile(strPath, strContents, strError))
        return false;
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(strContents.data()), strContents.size());
    const FileFormat format = ChooseFormat(strPath, bytes);
    CFileImage file;
    if (!DecodeProgramFile(strContents, strPath, format, nullptr, file, strError))
        return false;
    // CQuorixDlg::FillDesignImage relies on this: it takes Size() - 1 as the last address, which
    // would wrap for an empty flash.
    if (file.Of(AvrMemory::Flash).Size() == 0) {
        strError = strPath + ": holds no flash data";
        return false;
    }
    m_strPath = strPath;
    m_format = format;
    m_file = std::move(file);
    m_identity = identity;
    // Moved out last, since bytes points into strContents and decoding reads it.
    if (pstrContents != nullptr)
        *pstrContents = std::move(strContents);
    return true;
}

std::string CLoadedProgram::Name() const { return std::filesystem::path(m_strPath).filename().string(); }

const CMemoryImage& CLoadedProgram::Eeprom() const { return m_file.Placed() ? m_file.Of(AvrMemory::Eeprom) : kNoBytes; }

const CMemoryImage& CLoadedProgram::Fuses() const { return m_file.Placed() ? m_file.Of(AvrMemory::Fuses) : kNoBytes; }

std::size_t CLoadedProgram::NamedBytes(const CMemoryImage& image)
{
    return static_cast<std::size_t>(std::count(image.named.begin(), image.named.end(), true));
}

std::string CLoadedProgram::Summary() const
{
    std::string strText = Name() + ": " + std::to_string(NamedBytes(Flash())) + " bytes of flash";
    if (const std::size_t nEeprom = NamedBytes(Eeprom()); nEeprom != 0)
        strText += ", " + std::to_string(nEeprom) + " of EEPROM";
    const CMemoryImage& fuses = Fuses();
    const char* pszBefore = ", fuses ";
    for (std::size_t n = 0; n < fuses.Size(); ++n) {
        // The index is the fuse's number, so gaps are skipped, not closed up.
        if (!fuses.Names(n))
            continue;
        char szFuse[32];
        std::snprintf(szFuse, sizeof szFuse, "%s%s=0x%02X", pszBefore, FuseByteName(static_cast<FuseByte>(n)),
                      fuses.bytes[n]);
        strText += szFuse;
        // Only the first named fuse gets the heading: ", fuses low=0xE2 high=0xD9".
        pszBefore = " ";
    }
    return strText + " (" + FileFormatName(m_format) + ")";
}

bool CLoadedProgram::ChangedOnDisk() const { return IsLoaded() && !(IdentityOf(m_strPath) == m_identity); }

CLoadedProgram::FileIdentity CLoadedProgram::IdentityOf(const std::string& strPath)
{
    struct stat status {};
    // The default size of -1 matches no real file, so one that has gone counts as changed.
    if (::stat(strPath.c_str(), &status) != 0)
        return {};
    // In nanoseconds, so 2 s and 5 ns give 2000000005 and two builds within one second can still
    // differ.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}
