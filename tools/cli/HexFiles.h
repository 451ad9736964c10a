// Intel HEX files for quorix-cli: loading one strictly into a memory image,
// every record where its extended address puts it, with the line of any
// fault named; and saving memory read from the chip.
#pragma once

#include "MemoryImage.h"
#include "Types.h"

#include <span>
#include <string>

// The memory a file is loaded for. Its data sits at address 0 and up; for
// the EEPROM it may also sit where avr-gcc places the EEPROM section
// (0x810000 and up), as in a HEX file made from a whole program.
enum class HexMemory { Flash, Eeprom };

// False with strError ("FILE: ..." or "FILE line N: ...") on any failure.
bool LoadHexFile(const std::string& strPath, HexMemory memory, CMemoryImage& image, std::string& strError);
// Writes the file through a temporary file beside it, so that a failure
// leaves any earlier file as it was. bWhole keeps trailing erased bytes.
// False with strError ("FILE: reason") on failure.
bool SaveHexFile(const std::string& strPath, std::span<const BYTE> memory, bool bWhole, std::string& strError);
