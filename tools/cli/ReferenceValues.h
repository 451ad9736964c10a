// What a -U operation's FILE and FMT give: the format a read writes, and
// the bytes a write or verify takes for its memory, from a file of any
// format (an ELF's or a whole program's section for that memory, another
// file's data from address 0) or, with FMT m, from the values on the
// command line.
#pragma once

#include "FileFormats.h"
#include "MemoryImage.h"
#include "ReferenceMemories.h"
#include "ReferenceOptions.h"

#include <string>
#include <vector>

// A read's format: FMT's, else the name's extension's, else raw binary;
// false with strError for an input-only FMT or a name that says another.
bool OutputFormat(const CReferenceOperation& operation, FileFormat& format, std::string& strError);

// The bytes a write or verify of memory takes from the operation's FILE;
// false with strError naming the file and why.
bool InputImage(const CReferenceOperation& operation, ReferenceMemory memory, const PartInfo& part, CMemoryImage& image,
                std::string& strError);

// FMT m: values separated by commas or blanks, each 0x hex, 0b binary or
// decimal, 0 to 255 (a leading 0 before more digits is refused: octal or
// decimal cannot be told). False with strError.
bool ParseImmediateValues(const std::string& strText, std::vector<BYTE>& bytes, std::string& strError);
