/*
 * Turns the bytes of an ELF executable into a file image, or into a text saying why they are
 * refused. DecodeElf checks the magic, lets HeaderProblem judge the header, then walks the program
 * headers and places the bytes of the loadable ones address by address. Bounds are checked before
 * the fields behind them are read, since CElfFields checks none itself. The result is built in a
 * local image, compared with the part where one is given, and handed over last.
 */
#include "ElfFile.h"

#include "FilePlacement.h"
#include "Parts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr BYTE kClass32 = 1;
constexpr BYTE kClass64 = 2;
constexpr BYTE kLittleEndian = 1;
constexpr BYTE kBigEndian = 2;
constexpr std::uint16_t kTypeRelocatable = 1;
constexpr std::uint16_t kTypeExecutable = 2;
constexpr std::uint16_t kTypeShared = 3;
constexpr std::uint16_t kTypeCore = 4;
constexpr std::uint16_t kMachineAvr = 83;
constexpr std::uint32_t kLoadable = 1;

// The machines an ELF handed over by mistake is most likely built for.
constexpr std::pair<std::uint16_t, const char*> kMachines[] = {
    {2, "SPARC"},    {3, "x86 (i386)"}, {8, "MIPS"},      {20, "PowerPC"},    {21, "PowerPC 64"},
    {22, "S/390"},   {40, "ARM"},       {43, "SPARC V9"}, {50, "IA-64"},      {62, "x86-64"},
    {105, "MSP430"}, {183, "AArch64"},  {243, "RISC-V"},  {258, "LoongArch"},
};

std::string MachineText(std::uint16_t wMachine)
{
    const auto* pFound = std::find_if(std::begin(kMachines), std::end(kMachines),
                                      [&](const auto& machine) { return machine.first == wMachine; });
    return pFound != std::end(kMachines) ? pFound->second : "machine " + std::to_string(wMachine);
}

// Little- or big-endian fields of the file; the caller has checked the
// bounds.
class CElfFields {
public:
    CElfFields(std::span<const BYTE> contents, bool bBig) : m_contents(contents), m_bBig(bBig) {}

    std::uint32_t Field(std::size_t nOffset, std::size_t nBytes) const
    {
        std::uint32_t nValue = 0;
        for (std::size_t n = 0; n < nBytes; ++n) {
            // Visits the most significant byte first in either order. The bytes 53 00 at offset
            // 18, read little-endian, are taken from offset 19 and then 18, giving 0x53, which is
            // 83; read big-endian they give 0x5300.
            const std::size_t nAt = m_bBig ? nOffset + n : nOffset + nBytes - 1 - n;
            nValue = nValue << 8 | m_contents[nAt];
        }
        return nValue;
    }
    std::uint16_t Half(std::size_t nOffset) const { return static_cast<std::uint16_t>(Field(nOffset, 2)); }
    std::uint32_t Word(std::size_t nOffset) const { return Field(nOffset, 4); }

private:
    std::span<const BYTE> m_contents;
    bool m_bBig;
};

// What the identification and the ELF header say is wrong for an avr-gcc
// program, or nothing.
std::string HeaderProblem(std::span<const BYTE> contents)
{
    // Type and machine end at byte 20 and lie at the same offsets in 32-bit and 64-bit files, so
    // this much is enough to name a wrong file.
    if (contents.size() < 20)
        return "a truncated ELF header: " + std::to_string(contents.size()) + " bytes of its " +
               std::to_string(kHeaderSize);
    const BYTE byClass = contents[4];
    const BYTE byData = contents[5];
    if (byData != kLittleEndian && byData != kBigEndian)
        return "an ELF whose byte order (" + std::to_string(byData) + ") is neither little- nor big-endian";
    // Big-endian is refused further down, but its fields must read correctly until then: a SPARC
    // file stores its machine as 00 02, which has to give 2, not 512.
    const CElfFields fields(contents, byData == kBigEndian);
    const std::uint16_t wMachine = fields.Half(18);
    // Machine comes before class and byte order, so a PC program is refused as built for x86-64
    // and not merely as 64-bit.
    if (wMachine != kMachineAvr)
        return "an ELF for " + MachineText(wMachine) + ", not for the AVR: build it with avr-gcc";
    if (byClass == kClass64)
        return "a 64-bit ELF, not a 32-bit one as avr-gcc writes";
    if (byClass != kClass32)
        return "an ELF of class " + std::to_string(byClass) + ", not a 32-bit one as avr-gcc writes";
    if (byData == kBigEndian)
        return "a big-endian ELF, not a little-endian one as avr-gcc writes";
    switch (fields.Half(16)) {
    case kTypeExecutable:
        break;
    case kTypeRelocatable:
        return "a relocatable object (.o), not a linked program: link it (avr-gcc without -c) and give the result";
    case kTypeShared:
        return "a shared object, not a linked program";
    case kTypeCore:
        return "a core dump, not a program";
    default:
        return "an ELF of type " + std::to_string(fields.Half(16)) + ", not an executable";
    }
    // After an empty answer the caller reads header fields beyond the first 20 bytes, so the whole
    // header must be there.
    if (contents.size() < kHeaderSize)
        return "a truncated ELF header: " + std::to_string(contents.size()) + " bytes of its " +
               std::to_string(kHeaderSize);
    return {};
}

// Whether the memory's data reaches past what the part has.
std::string PastThePart(const CFileImage& image, const PartInfo& part)
{
    const std::pair<AvrMemory, std::size_t> kSizes[] = {
        {AvrMemory::Flash, part.FlashBytes()},
        {AvrMemory::Eeprom, part.nEepromBytes},
    };
    for (const auto& [memory, nSize] : kSizes) {
        const CMemoryImage& memoryImage = image.Of(memory);
        // Size is one past the highest byte: 2048 bytes fit a part that has 2048, while 2049 are
        // refused with byte 2048 named. A size above the limit is at least 1, so the subtraction
        // cannot wrap.
        if (memoryImage.Size() > nSize)
            return image.Origin(memory) + ": " + SectionOf(memory).pszName + " data up to byte " +
                   AddressText(memoryImage.Size() - 1) + ", but the " + part.pszName + " has " + std::to_string(nSize) +
                   " bytes of " + SectionOf(memory).pszName;
    }
    // The limit is the number of fuse bytes this part has: with low and high present but no
    // extended one, an image of three is refused.
    std::size_t nFuses = 0;
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended})
        nFuses += part.Fuse(byte).bPresent ? 1 : 0;
    if (image.Of(AvrMemory::Fuses).Size() > nFuses)
        return image.Origin(AvrMemory::Fuses) + ": " + std::to_string(image.Of(AvrMemory::Fuses).Size()) +
               " fuse bytes, but the " + part.pszName + " has " + std::to_string(nFuses);
    return {};
}

}  // namespace

bool DecodeElf(std::span<const BYTE> contents, const std::string& strName, const PartInfo* pPart, CFileImage& image,
               std::string& strError)
{
    const auto fail = [&](const std::string& strReason) {
        strError = strName + ": " + strReason;
        return false;
    };
    if (contents.size() < sizeof kElfMagic || std::memcmp(contents.data(), kElfMagic, sizeof kElfMagic) != 0)
        return fail("not an ELF file (it does not start with 0x7F 'E' 'L' 'F')");
    if (std::string strProblem = HeaderProblem(contents); !strProblem.empty())
        return fail(strProblem);
    const CElfFields fields(contents, false);
    const std::uint32_t nHeadersAt = fields.Word(28);
    const std::uint16_t wHeaderSize = fields.Half(42);
    const std::uint16_t wHeaders = fields.Half(44);
    if (wHeaders == 0)
        return fail("an ELF without program headers: nothing in it is loaded");
    // Larger entries are accepted, because the loop below steps by the size the file gives.
    if (wHeaderSize < kProgramHeaderSize)
        return fail("program headers of " + std::to_string(wHeaderSize) + " bytes, not " +
                    std::to_string(kProgramHeaderSize));
    // The offset is tested first because the unsigned subtraction would otherwise wrap. The
    // product is taken in 64 bits, as two 16-bit values can multiply past the range of int. In a
    // file of 100 bytes with headers at 52, one of 32 bytes fits the remaining 48; two need 64 and
    // are refused.
    if (nHeadersAt > contents.size() || std::uint64_t{wHeaders} * wHeaderSize > contents.size() - nHeadersAt)
        return fail("truncated: its " + std::to_string(wHeaders) + " program headers at byte " +
                    std::to_string(nHeadersAt) + " run past the file's end (" + std::to_string(contents.size()) +
                    " bytes)");
    CFileImage decoded;
    decoded.SetPlaced();
    CFilePlacement placement(decoded, "program header ");
    for (std::uint16_t wHeader = 0; wHeader < wHeaders; ++wHeader) {
        const std::size_t nAt = nHeadersAt + std::size_t{wHeader} * wHeaderSize;
        if (fields.Word(nAt) != kLoadable)
            continue;
        const std::uint32_t nOffset = fields.Word(nAt + 4);
        const std::uint32_t nLoadAddress = fields.Word(nAt + 12);
        // This is the size in the file, not in memory: zero-initialised data takes no bytes there
        // and adds nothing to the image.
        const std::uint32_t nFileSize = fields.Word(nAt + 16);
        if (nOffset > contents.size() || nFileSize > contents.size() - nOffset)
            return fail("program header " + std::to_string(wHeader) + ": its " + std::to_string(nFileSize) +
                        " bytes at byte " + std::to_string(nOffset) + " run past the file's end (" +
                        std::to_string(contents.size()) + " bytes)");
        for (std::uint32_t n = 0; n < nFileSize; ++n) {
            // The sum is 64-bit, so a load address near 0xFFFFFFFF runs on past 4 GB instead of
            // wrapping to flash address 0. The first byte refused ends the decoding.
            if (std::string strReason =
                    placement.Place(std::uint64_t{nLoadAddress} + n, contents[nOffset + n], wHeader);
                !strReason.empty())
                return fail("program header " + std::to_string(wHeader) + ": " + strReason);
        }
    }
    // A file whose segments are all of another kind, or have a file size of 0, passes the checks
    // above with nothing to program.
    if (decoded.Empty())
        return fail("holds no data: no loadable segment has any bytes");
    if (pPart != nullptr) {
        if (std::string strReason = PastThePart(decoded, *pPart); !strReason.empty())
            return fail(strReason);
    }
    // Replacing the caller's image last leaves it as it was on every failure above.
    image = std::move(decoded);
    return true;
}
