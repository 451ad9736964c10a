// Writes memory contents as Intel HEX text: 16-byte data records from
// address 0, an extended linear address record at each 64 KB past the
// first, and the end-of-file record. Trailing erased bytes (0xFF) are
// left out, as an erased cell needs no programming; memory that is erased
// throughout gives the end record alone.
#pragma once

#include "Types.h"

#include <span>
#include <string>

// bWhole: every byte is written, erased ones too, as a backup needs them.
std::string FormatIntelHex(std::span<const BYTE> memory, bool bWhole = false);
