// The memories that the reference command line's -U names, on one session
// with the chip: what each one reads, writes and compares, through the
// core's operations and the part's row. Fuse writes pass the fuse guard of
// programmer/Fuses: a reserved value is never written, a value that cuts
// the chip off from serial programming only when forced, and a clock the
// board must provide with a warning naming it, as board descriptions give
// the exact bytes. Lock values are compared on the bits the part has.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "MemoryImage.h"
#include "ProgrammerChoice.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class ReferenceMemory { Flash, Eeprom, LowFuse, HighFuse, ExtendedFuse, Lock, Signature, Calibration };

// The memory a -U name stands for on this part; nothing with strError when
// the part has no such memory (a fuse byte it lacks) or the name is none.
std::optional<ReferenceMemory> FindReferenceMemory(const std::string& strName, const PartInfo& part,
                                                   std::string& strError);
// "flash", "EEPROM", "low fuse", ...
const char* ReferenceMemoryName(ReferenceMemory memory);
// Whether a write can reach the memory at all.
bool IsWritable(ReferenceMemory memory);
// How many bytes the memory has on this part.
std::size_t MemorySize(ReferenceMemory memory, const PartInfo& part);

class CReferenceMemories {
public:
    // onWarning: what the guard lets pass, and why it may matter.
    // kind: the programmer in use, whose clock a fuse write must leave the
    // chip within reach of.
    CReferenceMemories(CChipSession& session, CChipOperations& operations, ProgrammerKind kind,
                       std::function<void(const std::string&)> onWarning);

    // Each returns false with strError saying what failed and what to check.
    bool Read(ReferenceMemory memory, std::vector<BYTE>& bytes, std::string& strError);
    // bVerify false (-V): the flash is not read back; the other memories'
    // writes read back in any case, as the core writes them.
    // bForceFuses (-x force): a value that cuts the chip off is written.
    bool Write(ReferenceMemory memory, const CMemoryImage& image, bool bVerify, bool bForceFuses,
               std::string& strError);
    bool Verify(ReferenceMemory memory, const CMemoryImage& image, std::string& strError);
    // Whether the last Write failed before anything was sent to the chip.
    bool Refused() const { return m_bRefused; }

private:
    bool WriteFuse(FuseByte byte, BYTE byValue, bool bForce, std::string& strError);
    std::string FailureText(const char* pszWhat) const;

    CChipSession& m_session;
    CChipOperations& m_operations;
    ProgrammerKind m_kind;
    std::function<void(const std::string&)> m_onWarning;
    bool m_bRefused = false;
};
