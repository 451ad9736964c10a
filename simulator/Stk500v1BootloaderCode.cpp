/*
 * Plays the bootloader's side of a serial conversation for two builds that differ in timing,
 * answers and page handling. Run holds the UART for the LED time and then loops: Next fetches a
 * command byte, Obey reads its parameters, End demands the closing 0x20, and a reply follows. The
 * loop has no normal exit: a ProtocolError thrown at any depth comes back to Run, which either
 * goes on or throws SketchStarts. The page commands share m_nAddress and m_buffer, and AfterPage
 * decides what the address is for the next one.
 */
#include "Stk500v1BootloaderCode.h"

#include <vector>

namespace simulator {

namespace {

constexpr BYTE kInSync = 0x14;
constexpr BYTE kOk = 0x10;
constexpr BYTE kEndOfCommand = 0x20;
// optiboot: three LED flashes, then a 1 s watchdog that each byte restarts;
// 16 ms after a protocol error or Leave Programming Mode.
constexpr std::uint64_t kOptibootLedUs = 400000;
constexpr std::uint64_t kWatchdogUs = 1000000;
constexpr std::uint64_t kShortWatchdogUs = 16000;
// ATmegaBOOT: one flash; the fifth error starts the sketch.
constexpr std::uint64_t kAtmegaBootLedUs = 200000;
constexpr int kMostErrors = 5;
constexpr UINT kBufferBytes = 256;

}  // namespace

Stk500v1BootloaderCode::Stk500v1BootloaderCode(Build build, const Signature& signature)
    : m_build(build), m_signature(signature)
{
}

void Stk500v1BootloaderCode::Run(BoardUart& uart, SelfProgramming& chip)
{
    // m_buffer is not cleared here, so page data from an earlier run stays in it. The error count
    // does start over, so ProtocolErrors speaks of the latest run.
    m_pUart = &uart;
    m_pChip = &chip;
    m_nErrors = 0;
    m_nAddress = 0;
    const bool bOptiboot = m_build == Build::Optiboot44;
    const std::uint64_t nListens = uart.Hold(bOptiboot ? kOptibootLedUs : kAtmegaBootLedUs);
    m_nDeadlineUs = nListens + (bOptiboot ? kWatchdogUs : m_nByteWaitUs);
    for (;;) {
        // Outside the try block: only errors raised while a command is being obeyed count as
        // protocol errors.
        const BYTE byCommand = Next();
        uart.CommandBegins();
        try {
            Obey(byCommand);
        } catch (const ProtocolError&) {
            // optiboot says nothing and lets its watchdog start the sketch.
            ++m_nErrors;
            // optiboot ends at its first error. ATmegaBOOT's errors add up over the whole run, and
            // a good command in between does not reset them.
            if (bOptiboot)
                throw SketchStarts{uart.Now() + kShortWatchdogUs};
            if (m_nErrors >= kMostErrors)
                throw SketchStarts{uart.Now()};
        }
    }
}

BYTE Stk500v1BootloaderCode::Next()
{
    const BYTE by = m_pUart->Get(m_nDeadlineUs);
    // Restarted from the moment the byte was taken. This also ends the short deadline that Leave
    // Programming Mode sets: one byte in time brings back the full second.
    m_nDeadlineUs = m_pUart->Now() + (m_build == Build::Optiboot44 ? kWatchdogUs : m_nByteWaitUs);
    return by;
}

void Stk500v1BootloaderCode::End()
{
    // The byte is consumed even when it is wrong, so it is not looked at again as the next
    // command.
    if (Next() != kEndOfCommand)
        throw ProtocolError{};
}

void Stk500v1BootloaderCode::Reply(std::initializer_list<BYTE> bytes)
{
    m_pUart->Send(std::span<const BYTE>(bytes.begin(), bytes.size()));
}

BYTE Stk500v1BootloaderCode::Parameter(BYTE byParameter) const
{
    if (m_build == Build::Optiboot44)
        return byParameter == 0x81 || byParameter == 0x82 ? 4 : 3;
    switch (byParameter) {
    case 0x80:
        return 2;
    case 0x81:
        return 1;
    case 0x82:
        return 0x10;
    case 0x98:
        return 3;
    default:
        break;
    }
    return 0;
}

void Stk500v1BootloaderCode::Obey(BYTE byCommand)
{
    const bool bOptiboot = m_build == Build::Optiboot44;
    switch (byCommand) {
    case 0x30:  // Get Sync
        End();
        Reply({kInSync, kOk});
        return;
    case 0x31:  // Get Sign On
        End();
        if (bOptiboot)
            Reply({kInSync, kOk});
        else
            Reply({kInSync, 'A', 'V', 'R', ' ', 'I', 'S', 'P', kOk});
        return;
    case 0x41: {  // Get Parameter
        const BYTE byParameter = Next();
        End();
        Reply({kInSync, Parameter(byParameter), kOk});
        return;
    }
    case 0x42:  // Set Device, Set Device Ext: read and ignored
    case 0x45:
        // The parameters must be read even though they are ignored; otherwise End would meet the
        // first of them instead of the 0x20.
        for (int n = 0; n < (byCommand == 0x42 ? 20 : 5); ++n)
            Next();
        End();
        Reply({kInSync, kOk});
        return;
    case 0x50:  // Enter Programming Mode, Chip Erase: nothing done
    case 0x52:
        End();
        Reply({kInSync, kOk});
        return;
    case 0x51:  // Leave Programming Mode
        End();
        Reply({kInSync, kOk});
        // Set after the reply, so that the 16 ms run from the end of the answer.
        if (bOptiboot)
            m_nDeadlineUs = m_pUart->Now() + kShortWatchdogUs;
        return;
    case 0x55: {  // Load Address: a word address, doubled
        const BYTE byLow = Next();
        const BYTE byHigh = Next();
        End();
        // The low byte comes first. Bytes 00 40 make word 0x4000 and byte address 0x8000; the
        // largest word, 0xFFFF, gives 0x1FFFE, which needs more than 16 bits.
        m_nAddress = 2 * (UINT{byHigh} << 8 | byLow);
        Reply({kInSync, kOk});
        return;
    }
    case 0x56: {  // Universal
        BYTE abyInstruction[4];
        for (BYTE& by : abyInstruction)
            by = Next();
        End();
        // The third byte picks the signature byte: 30 00 01 00 answers m_signature[1]. The size
        // check keeps the index inside the table; anything else is answered with 0.
        const bool bSignature = !bOptiboot && abyInstruction[0] == 0x30 && abyInstruction[2] < m_signature.size();
        Reply({kInSync, bSignature ? m_signature[abyInstruction[2]] : BYTE{0}, kOk});
        return;
    }
    case 0x64:
        ProgramPage();
        return;
    case 0x74:
        ReadPage();
        return;
    case 0x75:  // Read Signature, from its own table
        End();
        Reply({kInSync, m_signature[0], m_signature[1], m_signature[2], kOk});
        return;
    case 0x76:  // Read Osccal
        End();
        if (bOptiboot)
            Reply({kInSync, kOk});
        else
            Reply({kInSync, 0x00, kOk});
        return;
    default:
        break;
    }
    // optiboot answers any other command as if it took no parameters;
    // ATmegaBOOT answers none.
    if (!bOptiboot)
        throw ProtocolError{};
    End();
    Reply({kInSync, kOk});
}

void Stk500v1BootloaderCode::ProgramPage()
{
    // High byte first here, unlike Load Address. optiboot has to read it too, to stay in step,
    // though it does not use it.
    const BYTE byHigh = Next();
    const BYTE byLow = Next();
    const BYTE byMemory = Next();
    if (m_build == Build::Optiboot44) {
        // The low byte alone, 0 for 256; the memory type not looked at.
        WriteOptibootPage(byLow == 0 ? kBufferBytes : byLow);
        return;
    }
    UINT nLength = UINT{byHigh} << 8 | byLow;
    // Flash is filled in words, so an odd length is rounded up: 127 becomes 128, and the added
    // byte is then expected from the UART as well. The bound check after it protects m_buffer.
    nLength += nLength & 1;
    if (nLength > kBufferBytes)
        throw ProtocolError{};
    WriteAtmegaBootPage(nLength, byMemory);
}

void Stk500v1BootloaderCode::WriteOptibootPage(UINT nLength)
{
    SelfProgramming& chip = *m_pChip;
    // Must not exceed the 256 bytes of m_buffer, because the fill loop below reads a whole page
    // from it.
    const UINT nPage = chip.PageBytes();
    // Rounded down to the page: address 0x0150 with 128-byte pages gives 0x0100. The first data
    // byte lands there, not at the address loaded.
    const UINT nStart = m_nAddress - m_nAddress % nPage;
    // In the read-while-write section the erase runs while the data comes.
    const bool bAtOnce = chip.InRwwSection(nStart);
    std::uint64_t nErasedUs = 0;
    // The erase time overlaps with the data coming in, so only what is left of it is waited for
    // later. If nothing was erased, nErasedUs stays 0 and no wait follows.
    if (bAtOnce && chip.ErasePage(nStart))
        nErasedUs = m_pUart->Now() + chip.PageTimeUs();
    for (UINT n = 0; n < nLength; ++n)
        m_buffer[n] = Next();
    if (!bAtOnce && chip.ErasePage(nStart))
        m_pUart->Busy(chip.PageTimeUs());
    else if (m_pUart->Now() < nErasedUs)
        m_pUart->Busy(nErasedUs - m_pUart->Now());
    // Checked after the erase, so a missing 0x20 leaves the page erased but not rewritten.
    End();
    Reply({kInSync});
    // The whole page from the buffer, whatever of it this command sent.
    for (UINT n = 0; n < nPage; n += 2)
        chip.FillBuffer(nStart + n, m_buffer[n], m_buffer[n + 1]);
    if (chip.WritePage(nStart))
        m_pUart->Busy(chip.PageTimeUs());
    Reply({kOk});
    AfterPage(nLength);
}

void Stk500v1BootloaderCode::WriteAtmegaBootPage(UINT nLength, BYTE byMemory)
{
    for (UINT n = 0; n < nLength; ++n)
        m_buffer[n] = Next();
    // Checked before the chip is touched: a bad ending changes m_buffer but neither flash nor
    // EEPROM.
    End();
    SelfProgramming& chip = *m_pChip;
    if (byMemory == 'E') {
        for (UINT n = 0; n < nLength; ++n) {
            chip.WriteEeprom(m_nAddress + n, m_buffer[n]);
            m_pUart->Busy(SelfProgramming::kEepromByteUs);
        }
    } else {
        // Each page it reaches erased, then written from the buffer.
        const UINT nPage = chip.PageBytes();
        // The inner loop advances n. With 128-byte pages, 128 bytes at 0x0040 take two passes: 64
        // bytes into page 0x0000, then 64 into page 0x0080.
        for (UINT n = 0; n < nLength;) {
            const UINT nStart = (m_nAddress + n) - (m_nAddress + n) % nPage;
            if (chip.ErasePage(nStart))
                m_pUart->Busy(chip.PageTimeUs());
            for (; n < nLength && (m_nAddress + n) - (m_nAddress + n) % nPage == nStart; n += 2)
                chip.FillBuffer(m_nAddress + n, m_buffer[n], m_buffer[n + 1]);
            if (chip.WritePage(nStart))
                m_pUart->Busy(chip.PageTimeUs());
        }
    }
    Reply({kInSync, kOk});
    AfterPage(nLength);
}

void Stk500v1BootloaderCode::ReadPage()
{
    const BYTE byHigh = Next();
    const BYTE byLow = Next();
    const BYTE byMemory = Next();
    End();
    const bool bOptiboot = m_build == Build::Optiboot44;
    // For optiboot a low byte of 0 means 256. ATmegaBOOT takes 0 literally and answers just 14 10.
    const UINT nLength = bOptiboot ? (byLow == 0 ? kBufferBytes : byLow) : (UINT{byHigh} << 8 | byLow);
    const bool bEeprom = !bOptiboot && byMemory == 'E';
    std::vector<BYTE> answer = {kInSync};
    for (UINT n = 0; n < nLength; ++n)
        answer.push_back(bEeprom ? m_pChip->ReadEeprom(m_nAddress + n) : m_pChip->ReadFlash(m_nAddress + n));
    answer.push_back(kOk);
    m_pUart->Send(answer);
    AfterPage(nLength);
}

void Stk500v1BootloaderCode::AfterPage(UINT nLength)
{
    // After 128 bytes at 0x0100 with 128-byte pages, Kept leaves 0x0100, MovedOn gives 0x0180 and
    // Skewed 0x0200.
    switch (m_addressAfter) {
    case AddressAfterPage::Kept:
        break;
    case AddressAfterPage::MovedOn:
        m_nAddress += nLength;
        break;
    case AddressAfterPage::Skewed:
        m_nAddress += nLength + m_pChip->PageBytes();
        break;
    }
}

}  // namespace simulator
