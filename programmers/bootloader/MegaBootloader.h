// The Arduino Mega 2560's bootloader (an STK500 version 2 subset) as the
// session's programmer: the board's ATmega2560 written by its own code, in
// the command set's framed messages (stk500v2/Stk500v2Framing) on the line
// that reset it into the bootloader.
//
// Every message goes under sequence number 1, which both builds take (the
// 2011 build takes only 1 or a count of its own); an answer is this
// command's by its id. A message the bootloader finds garbled it drops
// without a word, so silence is tried again; an answer garbled on its way
// back means the command was carried out, and a page write is not sent
// twice for it. SIGN_ON and a harmless SPI_MULTI tell the bootloader from
// an STK500 v2 programmer (whose SPI_MULTI answers as many bytes as asked);
// ENTER_PROGMODE_ISP, the three signature bytes, CHIP_ERASE_ISP (it erases
// nothing: its status tells the 2011 build from the 2013 build, and it
// sets the erase pointer to 0) and the high fuse (BOOTSZ: where its own
// section begins) follow.
//
// Its PROGRAM_FLASH_ISP erases the page at its own erase pointer, not the
// page addressed, and that pointer moves a page on with each page written:
// so pages are written whole from 0 up without gaps, a gap filled with an
// erased page, and a page below the pointer written again only after
// CHIP_ERASE_ISP with the pages before it written back as they are. Pages
// from 3C000 up are never erased by it: one there is written only over
// what its bytes can be written onto. LOAD_ADDRESS carries the word address
// with bit 31 (the flash above 128 KB); it is sent where the bootloader's
// own address, which advances with each command, is not already there,
// and at each 64 K-word bank. Reads go in blocks of 256 bytes, none across
// a bank. EEPROM: written (2013 build) at the LOAD_ADDRESS value itself,
// read at twice it. Fuses and lock bits are read truly (READ_FUSE_ISP,
// READ_LOCK_ISP). Three '!' in a row start the 2011 build's monitor: a
// message that would carry them is sent otherwise where only ignored bytes
// make them, else refused in words.
//
// What it cannot do its limits say; anything else asked of it throws
// CProgrammerError rather than be faked, as does a board that stops
// answering or a port that goes away. LEAVE_PROGMODE_ISP (the session's
// end, the programmer going) starts the sketch.
#pragma once

#include "BoardLine.h"
#include "BootloaderBuilds.h"
#include "Programmer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMegaBootloader : public CProgrammer {
public:
    // SIGN_ON is tried at short intervals within the board's window after
    // a reset: its LED, then about a second for the first byte.
    static constexpr DWORD kSignOnAnswerMs = 60;
    static constexpr DWORD kSignOnPauseMs = 100;
    static constexpr DWORD kSignOnWindowMs = 1500;
    static constexpr DWORD kAnswerMs = 1000;
    static constexpr DWORD kByteGapMs = 250;
    static constexpr DWORD kQuietMs = 20;
    static constexpr int kTries = 3;
    static constexpr UINT kPageBytes = 256;

    // Whether the Mega's bootloader signs on within the window after the
    // reset; what came instead is added to heard, and an STK500 v2
    // programmer's name to strProgrammer.
    static bool SignsOn(CBoardLine& line, std::vector<BYTE>& heard, std::string& strProgrammer);

    // Takes over a line whose bootloader signed on; throws
    // CProgrammerError when its chip is not the ATmega2560.
    CMegaBootloader(std::unique_ptr<CBoardLine> pLine, const platform::SerialPortInfo& port);
    ~CMegaBootloader() override;
    CMegaBootloader(const CMegaBootloader&) = delete;
    CMegaBootloader& operator=(const CMegaBootloader&) = delete;

    BootloaderBuild Build() const { return m_build; }
    std::string Identity() const;
    const CBoardLine& Line() const { return *m_pLine; }

    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    EnableResult Enable() override { return EnableResult::Echoed; }
    void Restart(std::uint64_t /*nResetWaitUs*/) override {}
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    std::uint32_t SetSckLimit(std::uint32_t /*nHz*/) override { return 0; }
    std::uint32_t SckHz() const override { return 0; }
    bool ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data) override;
    bool WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page) override;
    std::string NotRespondingReason(EnableResult result) const override;
    const ProgrammerLimits& Limits() const override { return m_limits; }

private:
    // One command; its answer, the id checked. bRepeatable false: an answer
    // garbled on its way back is taken as done (empty), never sent again.
    std::vector<BYTE> Exchange(const std::vector<BYTE>& body, const char* pszWhat, bool bRepeatable = true);
    // The answer, its status OK and its length nAnswer.
    std::vector<BYTE> Command(const std::vector<BYTE>& body, std::size_t nAnswer, const char* pszWhat);
    // The message for the body, without three '!' in a row where the
    // bootloader reads them.
    std::vector<BYTE> Framed(std::vector<BYTE> body) const;
    // ENTER_PROGMODE_ISP, the signature, the build, the high fuse.
    void Enter();
    void LoadAddress(std::uint32_t nValue);
    // LOAD_ADDRESS for the flash byte unless the bootloader is there.
    void FlashAddress(UINT nAddress);
    void ProgramPage(UINT nAddress, std::span<const BYTE> page);
    std::vector<BYTE> ReadChunk(bool bFlash, UINT nAddress, UINT nLength);
    [[noreturn]] void Beyond(const std::string& strWhat) const;

    std::unique_ptr<CBoardLine> m_pLine;
    platform::SerialPortInfo m_port;
    BootloaderBuild m_build = BootloaderBuild::Mega2013;
    ProgrammerLimits m_limits;
    // The bootloader's address and erase pointer, as bytes, where known.
    std::optional<UINT> m_nAddress;
    UINT m_nErasePointer = 0;
    bool m_bDrain = false;
    bool m_bLeft = false;
};
