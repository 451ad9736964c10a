// libFuzzer target for the core's program file decoders, built once per
// decoder by scripts/fuzz.sh with QUORIX_FUZZ_FORMAT naming it (0 Intel HEX,
// 1 S-record, 3 ELF; -1: the format chosen from the contents, as a file
// with no format given is read). The contents are a heap block of exactly
// their size, so AddressSanitizer stops any read past the file; the checks
// below stop a decode that leaves a file image no file may give: a memory
// past its space, a byte named that the file did not give, an erased byte
// that is not 0xFF, another memory's bytes where the file placed none, a
// failure that names no file or a success that its writer does not give
// back.
#include "FileFormats.h"
#include "MemoryFileWriter.h"
#include "Parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#ifndef QUORIX_FUZZ_FORMAT
#error "QUORIX_FUZZ_FORMAT names the decoder this target fuzzes"
#endif

namespace {

constexpr std::size_t kMaxInput = 1 << 16;

void Require(bool bHolds, const char* pszWhat)
{
    if (!bHolds) {
        std::fprintf(stderr, "ProgramFileFuzz: %s\n", pszWhat);
        std::abort();
    }
}

void CheckImage(const CFileImage& image, FileFormat format)
{
    Require(!image.Empty(), "a success that gives no data");
    for (const AvrSection& section : kAvrSections) {
        const CMemoryImage& memory = image.Of(section.memory);
        Require(memory.bytes.size() == memory.named.size(), "bytes and names of different lengths");
        // A file from address 0 alone holds whichever memory is asked for,
        // up to the largest, the flash.
        Require(memory.Size() <= (image.Placed() ? section : kAvrSections[0]).nSpace, "a memory past its space");
        Require(memory.Size() == 0 || memory.named.back(), "an image that ends in a byte the file did not give");
        for (std::size_t n = 0; n < memory.Size(); ++n)
            Require(memory.named[n] || memory.bytes[n] == 0xFF, "a byte not given that is not erased");
        if (!image.Placed())
            Require(&memory == &image.Of(AvrMemory::Flash), "an unplaced file with bytes of its own per memory");
    }
    Require(format != FileFormat::Elf || image.Placed(), "an ELF whose data is not placed by memory");
    Require(format == FileFormat::Elf || format == FileFormat::RawBinary || image.Placed() ||
                !image.Origin(AvrMemory::Flash).empty(),
            "a text file's flash with no line it came from");
}

// A text format's success, written again and read back, gives the same
// flash: the writer and the decoder agree on every address.
void CheckRoundTrip(const CFileImage& image, FileFormat format)
{
    if (format != FileFormat::IntelHex && format != FileFormat::SRecord)
        return;
    const CMemoryImage& flash = image.Of(AvrMemory::Flash);
    if (flash.Size() == 0)
        return;
    const std::string strText = FormatMemory(flash.bytes, format, true);
    CFileImage again;
    std::string strError;
    Require(DecodeProgramFile(strText, "again", format, nullptr, again, strError), "the writer's file is refused");
    Require(again.Of(AvrMemory::Flash).bytes == flash.bytes, "the writer's file gives other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > kMaxInput)
        return 0;
    const std::unique_ptr<char[]> pContents(new char[nSize]);
    if (nSize != 0)
        std::memcpy(pContents.get(), pData, nSize);
    const std::string_view contents(pContents.get(), nSize);
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(pContents.get()), nSize);
    const FileFormat format =
        QUORIX_FUZZ_FORMAT < 0 ? ChooseFormat("fuzzed", bytes) : static_cast<FileFormat>(QUORIX_FUZZ_FORMAT);
    // Every other input is bounded by the largest part, the rest by none.
    const PartInfo* pPart = nSize % 2 == 0 ? FindPartByName("ATmega2560") : nullptr;
    CFileImage image;
    std::string strError;
    if (DecodeProgramFile(contents, "fuzzed", format, pPart, image, strError)) {
        Require(strError.empty(), "a success with a message");
        CheckImage(image, format);
        CheckRoundTrip(image, format);
    } else {
        Require(strError.starts_with("fuzzed"), "a refusal that does not name the file");
        Require(image.Empty(), "a refusal that gives data");
    }
    return 0;
}
