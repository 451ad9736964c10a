// A simulated chip's non-volatile memory in a file, so that it keeps what
// was programmed across runs, as a real chip does.
//
// The design's part keeps the format it always had: "QXTD", the flash, the
// lock bits byte, then the EEPROM (files saved before the chip had an
// EEPROM end after the lock bits). Every other part: "QXP1", the part's name
// and a zero byte, the flash, the EEPROM, the lock byte and the three fuse
// bytes; the name tells which part the chip is, so a file never loads into
// another part.
#pragma once

#include "ChipMemory.h"

#include <string>

namespace simulator {

enum class LoadResult { Loaded, Missing, Damaged };

std::string StateFileContents(const ChipMemory& memory);
// Loaded: memory holds the file's chip. Missing or Damaged: memory is
// untouched and strReason says why (Damaged: what is wrong with it).
LoadResult ParseStateFile(const std::string& strContents, ChipMemory& memory, std::string& strReason);
LoadResult ReadStateFile(const std::string& strPath, ChipMemory& memory, std::string& strReason);
// Writes a temporary file of its own beside strPath and renames it over
// strPath. On failure strReason names what failed and why.
bool WriteStateFile(const std::string& strPath, const std::string& strContents, std::string& strReason);

}  // namespace simulator
