#include "MemoryReader.h"

#include <algorithm>

namespace {
constexpr BYTE kReadFlashLow = 0x20;
constexpr BYTE kReadFlashHigh = 0x28;
constexpr BYTE kReadEeprom = 0xA0;
}  // namespace

CMemoryReader::CMemoryReader(CChipSession& session, CProgrammer::Memory memory, UINT nEnd)
    : m_session(session), m_memory(memory), m_nEnd(nEnd)
{
}

BYTE CMemoryReader::Read(UINT nAddress)
{
    if (nAddress >= m_nBlockStart && nAddress - m_nBlockStart < m_block.size())
        return m_block[nAddress - m_nBlockStart];
    if (m_bBlocks && nAddress < m_nEnd) {
        // No block runs across a 64K-word bank of the flash: whatever reads
        // it, the bank is selected once per block.
        UINT nStop = m_nEnd;
        if (m_memory == CProgrammer::Memory::Flash)
            nStop = std::min(nStop, (nAddress / kBankBytes + 1) * kBankBytes);
        m_block.resize(std::min(kReadAhead, nStop - nAddress));
        m_nBlockStart = nAddress;
        if (m_session.ReadBlock(m_memory, nAddress, m_block))
            return m_block[0];
        // The programmer reads no blocks: it will not later either.
        m_bBlocks = false;
        m_block.clear();
    }
    return ReadByInstruction(m_session, m_memory, nAddress);
}

BYTE CMemoryReader::ReadByInstruction(CChipSession& session, CProgrammer::Memory memory, UINT nAddress)
{
    if (memory == CProgrammer::Memory::Eeprom)
        return session.Command(kReadEeprom, static_cast<BYTE>(nAddress >> 8), static_cast<BYTE>(nAddress), 0x00);
    // Flash is addressed by word: byte 5 is the high byte of word 2.
    const UINT nWord = nAddress / 2;
    // The command carries only the word address's low 16 bits, so the bank goes first.
    session.SelectFlashBank(nWord);
    return session.Command((nAddress & 1) != 0 ? kReadFlashHigh : kReadFlashLow, static_cast<BYTE>(nWord >> 8),
                           static_cast<BYTE>(nWord), 0x00);
}
