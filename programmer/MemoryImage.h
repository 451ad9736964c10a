// One memory's contents as a file gives them: every byte from address 0 to
// the last one the file names, and which of them it names. A byte the file
// leaves out holds 0xFF, the erased value, and is neither written nor
// compared.
#pragma once

#include "Types.h"

#include <cstddef>
#include <vector>

struct CMemoryImage {
    std::vector<BYTE> bytes;
    std::vector<bool> named;

    std::size_t Size() const { return bytes.size(); }
    bool Names(std::size_t nIndex) const { return nIndex < named.size() && named[nIndex]; }
    // Sets one byte, growing the image with unnamed erased bytes as needed.
    void Set(std::size_t nIndex, BYTE byValue)
    {
        if (nIndex >= bytes.size()) {
            bytes.resize(nIndex + 1, 0xFF);
            named.resize(nIndex + 1, false);
        }
        bytes[nIndex] = byValue;
        named[nIndex] = true;
    }
};
