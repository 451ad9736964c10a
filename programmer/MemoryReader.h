// Reads one memory of the chip byte by byte for the operations' loops:
// from whole blocks where the programmer reads blocks itself, by one read
// instruction a byte where it does not, so a bit-banged cable's traffic is
// exactly the bytes asked for. A reader lives for one pass over a range;
// a write to that range makes a new one.
#pragma once

#include "ChipSession.h"

#include <vector>

class CMemoryReader {
public:
    // Reads ahead no further than nEnd (one past the pass's last byte).
    CMemoryReader(CChipSession& session, CProgrammer::Memory memory, UINT nEnd);

    BYTE Read(UINT nAddress);
    // One byte by one read instruction.
    static BYTE ReadByInstruction(CChipSession& session, CProgrammer::Memory memory, UINT nAddress);

private:
    // How far a block read reaches ahead of the byte asked for: a few
    // requests' worth, so progress and a stop are not held up for long.
    static constexpr UINT kReadAhead = 4096;
    static constexpr UINT kBankBytes = 2 * PartInfo::kWordsPerBank;

    CChipSession& m_session;
    CProgrammer::Memory m_memory;
    UINT m_nEnd;
    bool m_bBlocks = true;
    std::vector<BYTE> m_block;
    UINT m_nBlockStart = 0;
};
