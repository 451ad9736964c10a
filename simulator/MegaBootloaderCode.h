// The Arduino Mega 2560's bootloader, an STK500 version 2 subset, as the
// code of a simulated board: the board maker's production build of 2011 or
// the revised build of 2013, a setting. From the boards' published facts:
//
// - After a reset it blinks its LED (its UART not yet on: what comes then
//   is lost), waits about a second for a first byte, then each further
//   byte for several seconds (both settings). When a wait runs out, or it
//   leaves programming mode, it starts the sketch, but only where flash
//   word 0 is programmed: over erased flash the chip runs on into the boot
//   section and the bootloader starts again.
// - Messages are AVR068's, answered under the number they came with; one
//   with a bad checksum is dropped without a word. The 2011 build takes
//   only number 1 or its own count (how it counts is not said: after each
//   answer one more, or one past the number it last took; a setting), and
//   drops any other silently; the 2013 build takes any.
// - Three '!' in a row start its monitor, which answers no message again:
//   anywhere in the 2011 build, within the first ten bytes after the reset
//   in the 2013 build.
// - SIGN_ON "AVRISP_2"; GET_PARAMETER 90, 91, 92 as 0F, 2, 0A and 0 with
//   status 00 for any other; SET_PARAMETER and ENTER_PROGMODE_ISP do
//   nothing; CHIP_ERASE_ISP erases nothing, answers 00 (2011) or C0 (2013)
//   and sets its erase pointer to 0. LOAD_ADDRESS is shifted left once (a
//   word address), and the address advances with every command.
// - PROGRAM_FLASH_ISP erases the page at its erase pointer, not the page
//   addressed (the pointer moves a page on with each command and never
//   erases at or above 3C000), then writes the page addressed from the
//   data; a page written without its erase keeps its old zeros.
// - PROGRAM_EEPROM_ISP (2013) writes each byte at half the address while
//   READ_EEPROM_ISP reads at the address; the 2011 build writes nothing.
// - READ_SIGNATURE_ISP from its own table by cmd3; READ_FUSE_ISP low (50),
//   extended (50 08) or high (else); READ_LOCK_ISP the lock byte;
//   PROGRAM_LOCK_ISP only the boot lock bits; SPI_MULTI answers seven bytes
//   with the signature (30), in the 2013 build the low (50) and high (58)
//   fuse, else 0; PROGRAM_FUSE_ISP and unknown commands C0.
#pragma once

#include "BootloaderBoard.h"
#include "ChipFacts.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace simulator {

class MegaBootloaderCode : public BootloaderCode {
public:
    enum class Build { Production2011, Revised2013 };
    enum class SequenceCount { AnswersGiven, PastLastTaken };

    MegaBootloaderCode(Build build, const Signature& signature);

    Build GetBuild() const { return m_build; }
    void SetBuild(Build build) { m_build = build; }
    void SetSequenceCount(SequenceCount count) { m_sequenceCount = count; }
    void SetBlinkUs(std::uint64_t nMicroseconds) { m_nBlinkUs = nMicroseconds; }
    void SetFirstByteWaitUs(std::uint64_t nMicroseconds) { m_nFirstByteWaitUs = nMicroseconds; }
    void SetByteWaitUs(std::uint64_t nMicroseconds) { m_nByteWaitUs = nMicroseconds; }

    // --- records
    int MessagesDropped() const { return m_nDropped; }
    bool InMonitor() const { return m_bMonitor; }

    void Run(BoardUart& uart, SelfProgramming& chip) override;

private:
    // Its wait for a byte ran out at nAtUs.
    struct WaitRanOut {
        std::uint64_t nAtUs;
    };

    BYTE Next();
    // The next message it takes: its number and body.
    std::vector<BYTE> Receive(BYTE& bySequence);
    bool Takes(BYTE bySequence) const;
    void Answer(BYTE bySequence, const std::vector<BYTE>& body);
    // The answer to a command; bLeaves: it leaves programming mode.
    std::vector<BYTE> Obey(const std::vector<BYTE>& body, bool& bLeaves);
    std::vector<BYTE> ProgramFlash(const std::vector<BYTE>& body);
    std::vector<BYTE> ProgramEeprom(const std::vector<BYTE>& body);
    std::vector<BYTE> Read(const std::vector<BYTE>& body);
    std::vector<BYTE> SpiMulti(const std::vector<BYTE>& body) const;
    [[noreturn]] void Hang();

    std::atomic<Build> m_build;
    Signature m_signature;
    SequenceCount m_sequenceCount = SequenceCount::AnswersGiven;
    std::uint64_t m_nBlinkUs = 300000;
    std::uint64_t m_nFirstByteWaitUs = 1000000;
    std::uint64_t m_nByteWaitUs = 3000000;

    // Valid while it runs.
    BoardUart* m_pUart = nullptr;
    SelfProgramming* m_pChip = nullptr;
    std::uint64_t m_nDeadlineUs = 0;
    std::uint64_t m_nTaken = 0;
    int m_nBangs = 0;
    unsigned m_nCount = 0;
    std::uint32_t m_nAddress = 0;
    std::uint32_t m_nErasePointer = 0;
    std::atomic<int> m_nDropped{0};
    std::atomic<bool> m_bMonitor{false};
};

}  // namespace simulator
