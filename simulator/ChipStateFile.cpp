/*
 * Turns a chip's memory into the bytes of a saved file and back, and moves those bytes to and from
 * disk. The chip held by the ChipMemory, not the file, picks one of two layouts, and the writer
 * and the two parsers must agree on the order of the fields byte for byte. Reading goes from
 * ReadStateFile through ParseStateFile, which checks the magic, to the parser of that layout. A
 * parser changes the memory only after its checks have passed, so a refused file leaves it as it
 * was, with the cause in strReason.
 */
#include "ChipStateFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace simulator {

namespace {

// The views count four characters each, without the literal's closing zero; the offsets below are
// built on that size.
constexpr std::string_view kDesignMagic = "QXTD";
constexpr std::string_view kPartMagic = "QXP1";

// A short write is continued from where it stopped, and one interrupted by a signal is tried
// again. On false, errno still holds the cause for the caller.
bool WriteAll(int fd, const char* pData, std::size_t nLength)
{
    while (nLength != 0) {
        const ssize_t nWritten = ::write(fd, pData, nLength);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += nWritten;
        nLength -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

void Append(std::string& strContents, const std::vector<BYTE>& bytes)
{
    strContents.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Takes nCount bytes from strContents at nOffset into bytes.
void Take(const std::string& strContents, std::size_t& nOffset, std::vector<BYTE>& bytes)
{
    // The vector's present size sets how much is taken, and nothing here checks the bounds:
    // callers compare the file's whole length first.
    std::copy_n(strContents.begin() + static_cast<std::ptrdiff_t>(nOffset), bytes.size(), bytes.begin());
    nOffset += bytes.size();
}

// The design's part, and any other with its lock bits in the write's
// second byte and no fuse instructions, keeps the design's own format.
bool IsDesignFormat(const ChipFacts& chip) { return chip.lock.bInSecondByte && !chip.HasFuses(); }

// Layout: magic, flash, lock byte, EEPROM, where the EEPROM may be absent. With 2048 bytes of
// flash and 128 of EEPROM, a file has 4 + 2048 + 1 + 128 = 2181 bytes, or 2053 without the EEPROM,
// and the lock byte is at offset 2052 in both.
LoadResult ParseDesignFile(const std::string& strContents, ChipMemory& memory, std::string& strReason)
{
    const std::size_t nWithoutEeprom = kDesignMagic.size() + memory.Flash().size() + 1;
    const std::size_t nFull = nWithoutEeprom + memory.Eeprom().size();
    if (strContents.size() != nFull && strContents.size() != nWithoutEeprom) {
        strReason = "it has " + std::to_string(strContents.size()) + " bytes, not " + std::to_string(nFull);
        return LoadResult::Damaged;
    }
    const auto byLockBits = static_cast<BYTE>(strContents[nWithoutEeprom - 1]);
    if (!memory.IsValidLockByte(byLockBits)) {
        strReason = "its lock bits byte is not one the chip can hold";
        return LoadResult::Damaged;
    }
    // From here on nothing can be refused. Without EEPROM bytes in the file, the EEPROM stays as
    // Reset leaves it.
    memory.Reset();
    std::size_t nOffset = kDesignMagic.size();
    Take(strContents, nOffset, memory.Flash());
    memory.SetLockBits(byLockBits);
    if (strContents.size() == nFull)
        Take(strContents, ++nOffset, memory.Eeprom());
    return LoadResult::Loaded;
}

LoadResult ParsePartFile(const std::string& strContents, ChipMemory& memory, std::string& strReason)
{
    // The search starts behind the magic, which ParseStateFile has already matched. The zero ends
    // the name and so fixes where the flash begins.
    const std::size_t nNameEnd = strContents.find('\0', kPartMagic.size());
    const std::string strName = strContents.substr(
        kPartMagic.size(), nNameEnd == std::string::npos ? std::string::npos : nNameEnd - kPartMagic.size());
    if (nNameEnd == std::string::npos || FindChipByName(strName) == nullptr) {
        strReason = "it names no known part";
        return LoadResult::Damaged;
    }
    // Compares addresses, not names: the memory's chip must be the very object that the lookup
    // returns.
    if (FindChipByName(strName) != &memory.Chip()) {
        strReason = "it holds an " + strName + ", not an " + memory.Chip().pszName;
        return LoadResult::Damaged;
    }
    const std::size_t nSize = nNameEnd + 1 + memory.Flash().size() + memory.Eeprom().size() + 1 + kFuseBytes;
    if (strContents.size() != nSize) {
        strReason = "it has " + std::to_string(strContents.size()) + " bytes, not " + std::to_string(nSize);
        return LoadResult::Damaged;
    }
    // Counted from the end, where the lock byte stands just before the fuse bytes.
    const auto byLockBits = static_cast<BYTE>(strContents[nSize - kFuseBytes - 1]);
    if (!memory.IsValidLockByte(byLockBits)) {
        strReason = "its lock byte is not one the chip can hold";
        return LoadResult::Damaged;
    }
    memory.Reset();
    std::size_t nOffset = nNameEnd + 1;
    Take(strContents, nOffset, memory.Flash());
    Take(strContents, nOffset, memory.Eeprom());
    memory.SetLockBits(byLockBits);
    ChipMemory::Fuses fuses{};
    // Steps over the lock byte, already read above.
    ++nOffset;
    for (BYTE& byFuse : fuses)
        byFuse = static_cast<BYTE>(strContents[nOffset++]);
    memory.SetFuseBytes(fuses);
    return LoadResult::Loaded;
}

}  // namespace

std::string StateFileContents(const ChipMemory& memory)
{
    std::string strContents;
    if (IsDesignFormat(memory.Chip())) {
        strContents = kDesignMagic;
        Append(strContents, memory.Flash());
        strContents.push_back(static_cast<char>(memory.LockBits()));
        Append(strContents, memory.Eeprom());
        return strContents;
    }
    strContents = kPartMagic;
    strContents += memory.Chip().pszName;
    strContents.push_back('\0');
    Append(strContents, memory.Flash());
    Append(strContents, memory.Eeprom());
    strContents.push_back(static_cast<char>(memory.LockBits()));
    for (BYTE byFuse : memory.FuseBytes())
        strContents.push_back(static_cast<char>(byFuse));
    return strContents;
}

LoadResult ParseStateFile(const std::string& strContents, ChipMemory& memory, std::string& strReason)
{
    // A file in the other layout fails the magic test, even if its contents are sound.
    const bool bDesignFormat = IsDesignFormat(memory.Chip());
    const std::string_view magic = bDesignFormat ? kDesignMagic : kPartMagic;
    if (!strContents.starts_with(magic)) {
        strReason = "it is not a saved " + std::string(memory.Chip().pszName);
        return LoadResult::Damaged;
    }
    return bDesignFormat ? ParseDesignFile(strContents, memory, strReason)
                         : ParsePartFile(strContents, memory, strReason);
}

LoadResult ReadStateFile(const std::string& strPath, ChipMemory& memory, std::string& strReason)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr) {
        // Kept at once, since later library calls may change errno.
        const int nError = errno;
        strReason = std::strerror(nError);
        // No file can be where a directory of the path is not one either.
        return nError == ENOENT || nError == ENOTDIR ? LoadResult::Missing : LoadResult::Damaged;
    }
    std::string strContents;
    char buffer[4096];
    std::size_t nRead = 0;
    // A state file is never larger than a few tens of kilobytes; stop well
    // past that rather than read a huge file that cannot be one.
    while ((nRead = std::fread(buffer, 1, sizeof(buffer), pFile)) != 0 && strContents.size() < (1U << 20))
        strContents.append(buffer, nRead);
    // Opening can succeed where reading fails, as with a directory on Linux; that counts as
    // damaged, not missing. errno is saved before fclose can overwrite it.
    const bool bFailed = std::ferror(pFile) != 0;
    const int nError = errno;
    std::fclose(pFile);
    if (bFailed) {
        strReason = std::strerror(nError);
        return LoadResult::Damaged;
    }
    return ParseStateFile(strContents, memory, strReason);
}

bool WriteStateFile(const std::string& strPath, const std::string& strContents, std::string& strReason)
{
    // A name of its own, so that two programs saving the same chip at once
    // never write into one temporary file.
    std::string strTemporary = strPath + ".XXXXXX";
    // mkstemp replaces the X's in the string itself, so strTemporary then names the file created.
    // It lies in the target's directory, which keeps the rename within one file system.
    const int fd = ::mkstemp(strTemporary.data());
    if (fd < 0) {
        strReason = std::strerror(errno);
        return false;
    }
    const bool bWritten = WriteAll(fd, strContents.data(), strContents.size());
    // Saved before close, which may set errno itself; a failed write is thus reported ahead of a
    // failed close.
    int nError = errno;
    const bool bClosed = ::close(fd) == 0;
    if (bWritten && !bClosed)
        nError = errno;
    // The rename replaces the old file in one step and runs only after a full write and a good
    // close, so a failure before it leaves the earlier save in place.
    const bool bRenamed = bWritten && bClosed && std::rename(strTemporary.c_str(), strPath.c_str()) == 0;
    if (bWritten && bClosed && !bRenamed)
        nError = errno;
    if (!bRenamed) {
        ::unlink(strTemporary.c_str());
        strReason = std::strerror(nError);
        return false;
    }
    return true;
}

}  // namespace simulator
