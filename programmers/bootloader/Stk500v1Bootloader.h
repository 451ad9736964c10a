// The STK500 version 1 bootloaders of the Uno, the Nano and the Pro Mini
// (optiboot, ATmegaBOOT) as the session's programmer: the board's own chip
// written by its own code, over the line that reset it into the
// bootloader.
//
// One command at a time, each answer awaited (14 ... 10), each byte of it
// bounded. The build is told harmlessly when the line is taken over: Get
// Sign On ("AVR ISP" or nothing), Get Parameter 81, 82 and 93 (the ISP
// sketch answers 'S'); then Read Signature. Flash pages are written whole,
// each with its own Load Address (the bootloaders do not carry the address
// from one page to the next), the page erased by the bootloader as it
// writes it; reads go in page-sized blocks, each with its own Load Address
// too. Load Address is a word address for both memories, doubled by the
// bootloader: an EEPROM block starts at an even byte.
//
// The only instruction it passes is the signature read, answered from the
// bootloader's own table; what it cannot do its limits say, and anything
// else asked of it throws CProgrammerError rather than be faked. A board
// that falls silent (the bootloader left for the sketch, the board reset)
// or a port that goes away throws CProgrammerError with what to do.
// Leaving (the session's end, the programmer going) starts the sketch; a
// later session resets the board into its bootloader again.
#pragma once

#include "BoardLine.h"
#include "BootloaderBuilds.h"
#include "Programmer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CStk500v1Bootloader : public CProgrammer {
public:
    // The first Get Sync after a reset waits out optiboot's LED (0.4 s,
    // with the chip's start-up).
    static constexpr DWORD kSyncAnswerMs = 600;
    // The longest silence within an answer: a page's erase and write, an
    // EEPROM page a byte at a time, are well inside.
    static constexpr DWORD kByteTimeoutMs = 1000;
    // How long the line must be quiet to count as drained.
    static constexpr DWORD kQuietMs = 20;
    static constexpr UINT kMostBlockBytes = 128;

    // A Get Sync on a line just reset: whether 14 10 came back; what came
    // instead, if anything, is added to heard.
    static bool Syncs(CBoardLine& line, std::vector<BYTE>& heard);

    // Takes over a line in sync; throws CProgrammerError when what answers
    // is no bootloader Quorix knows, or one whose section on this chip it
    // does not know.
    CStk500v1Bootloader(std::unique_ptr<CBoardLine> pLine, const platform::SerialPortInfo& port);
    ~CStk500v1Bootloader() override;
    CStk500v1Bootloader(const CStk500v1Bootloader&) = delete;
    CStk500v1Bootloader& operator=(const CStk500v1Bootloader&) = delete;

    BootloaderBuild Build() const { return m_build; }
    // "optiboot 4.4 (STK500 version 1) at 115200 baud, on an Arduino Uno"
    std::string Identity() const;
    const CBoardLine& Line() const { return *m_pLine; }

    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    EnableResult Enable() override { return EnableResult::Echoed; }
    void Restart(std::uint64_t /*nResetWaitUs*/) override {}
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    // It has no serial clock.
    std::uint32_t SetSckLimit(std::uint32_t /*nHz*/) override { return 0; }
    std::uint32_t SckHz() const override { return 0; }
    bool ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data) override;
    bool WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page) override;
    void SetPart(const PartInfo& part) override { m_pPart = &part; }
    std::string NotRespondingReason(EnableResult result) const override;
    const ProgrammerLimits& Limits() const override { return m_limits; }

private:
    // The command with its end byte; the nData bytes of its answer between
    // 14 and 10, or CProgrammerError.
    std::vector<BYTE> Command(std::vector<BYTE> command, std::size_t nData, const char* pszWhat);
    // Get Sign On: what it signs on with ("AVR ISP", or nothing).
    std::string SignOn();
    BYTE Parameter(BYTE byParameter);
    void LoadAddress(UINT nByteAddress);
    // What Quorix asks of it that it cannot do: CProgrammerError.
    [[noreturn]] void Beyond(const std::string& strWhat) const;

    std::unique_ptr<CBoardLine> m_pLine;
    platform::SerialPortInfo m_port;
    BootloaderBuild m_build = BootloaderBuild::Optiboot44;
    BYTE m_byMajor = 0;
    BYTE m_byMinor = 0;
    ProgrammerLimits m_limits;
    const PartInfo* m_pPart = nullptr;
    // The last Read Signature's answer, for the second and third bytes.
    std::optional<Signature> m_signature;
    // It left for the sketch: a reset brings it back.
    bool m_bLeft = false;
};
