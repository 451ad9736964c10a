// Intel HEX files for quorix-cli: loading one the way the window's "Open Hex
// File" does (the same size limit, the same decoder and its checks), with
// the line of a fault named, and saving memory read from the chip.
#pragma once

#include "Types.h"

#include <array>
#include <span>
#include <string>

struct CHexImage {
    // The window's image size: the decoder refuses data past the flash.
    std::array<BYTE, 3072> image{};
    // Which indices a data record gave a byte.
    std::array<bool, 3072> stored{};
    UINT nLastAddress = 0;
};

// False with strError ("FILE: ..." or "FILE line N: ...") on any failure.
bool LoadHexFile(const std::string& strPath, CHexImage& hex, std::string& strError);
// Writes the file through a temporary file beside it, so that a failure
// leaves any earlier file as it was. bWhole keeps trailing erased bytes.
// False with strError ("FILE: reason") on failure.
bool SaveHexFile(const std::string& strPath, std::span<const BYTE> memory, bool bWhole, std::string& strError);
