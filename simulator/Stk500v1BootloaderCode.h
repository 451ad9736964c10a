// The STK500 version 1 subset that the Uno's, the Nano's and the Pro
// Mini's bootloaders speak, as the code of a simulated board: optiboot 4.4
// or ATmegaBOOT, a setting. What each answers, ignores and fakes is theirs,
// from the boards' published facts:
//
// - optiboot runs after a reset, flashes its LED (about 0.4 s, the UART
//   holding what comes), then listens under a 1 s watchdog that each byte
//   restarts. Get Sign On has no name, Get Parameter gives 4 and 4 (else 3),
//   Universal answers 0 to everything, Set Device and its extension are
//   read and ignored; Load Address is a word address, doubled. Program Page
//   takes only the length's low byte and ignores the memory type (an
//   EEPROM page is written into flash), erases the page at once in the
//   read-while-write section or after the data above it, writes the whole
//   page from its buffer (what was not sent this time is stale) and answers
//   14 before the write, 10 after it. Read Page reads flash only, the
//   length's low byte. Where a 20 is due and another byte comes it says
//   nothing and starts the sketch 16 ms later; so does Leave Programming
//   Mode unless a byte comes.
// - ATmegaBOOT flashes once (0.2 s), then waits for each byte a while of
//   the order of a second (a setting); its sign-on is "AVR ISP", Get
//   Parameter 2, 1, 16 (98: 3, else 0), Universal answers the signature
//   (30 x i x) and 0 to the rest, Read Page and Program Page take the full
//   length and 'E' for the EEPROM at the doubled address (a byte at a
//   time), flash pages erased each before its write. A missing 20 or an
//   unknown command gets no answer and counts as an error; at the fifth the
//   sketch starts.
//
// Neither carries the address consistently from one page command to the
// next: what it is after one is a setting (kept, moved on by the length,
// or moved on a page too far). Both answer the signature from their own table, and neither
// erases the chip (Chip Erase answers and does nothing).
#pragma once

#include "BootloaderBoard.h"
#include "ChipFacts.h"

#include <array>
#include <cstdint>

namespace simulator {

class Stk500v1BootloaderCode : public BootloaderCode {
public:
    enum class Build { Optiboot44, AtmegaBoot };
    enum class AddressAfterPage { Kept, MovedOn, Skewed };

    // signature: its own table's, for the chip it was built for.
    Stk500v1BootloaderCode(Build build, const Signature& signature);

    Build GetBuild() const { return m_build; }
    void SetAddressAfterPage(AddressAfterPage after) { m_addressAfter = after; }
    // ATmegaBOOT's wait for each byte.
    void SetByteWaitUs(std::uint64_t nMicroseconds) { m_nByteWaitUs = nMicroseconds; }

    // --- records
    int ProtocolErrors() const { return m_nErrors; }

    void Run(BoardUart& uart, SelfProgramming& chip) override;

private:
    struct ProtocolError {};

    BYTE Next();
    // The end of a command: 20, or a protocol error.
    void End();
    void Reply(std::initializer_list<BYTE> bytes);
    void Obey(BYTE byCommand);
    BYTE Parameter(BYTE byParameter) const;
    void ProgramPage();
    void ReadPage();
    void WriteOptibootPage(UINT nLength);
    void WriteAtmegaBootPage(UINT nLength, BYTE byMemory);
    void AfterPage(UINT nLength);

    Build m_build;
    Signature m_signature;
    AddressAfterPage m_addressAfter = AddressAfterPage::Kept;
    std::uint64_t m_nByteWaitUs = 1000000;

    // Valid while it runs.
    BoardUart* m_pUart = nullptr;
    SelfProgramming* m_pChip = nullptr;
    std::uint64_t m_nDeadlineUs = 0;
    UINT m_nAddress = 0;
    int m_nErrors = 0;
    // Its page buffer, kept from one Program Page to the next.
    std::array<BYTE, 256> m_buffer{};
};

}  // namespace simulator
