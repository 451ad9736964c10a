/*
 * Acts out USB vendor requests as clocked signals on a chip's pins. Control counts a request and
 * sends it to In or Out by its direction; those that talk to the chip become four-byte
 * instructions, which ExchangeByte shifts bit by bit through m_lines and Drive. Connect has to
 * come before such a request: it fixes the clock phase from the chosen rate and clears the long
 * address and the known bank. The page count and the long address live in members, so they carry
 * over from one request to the next.
 */
#include "SimulatedUsbasp.h"

#include <array>

namespace simulator {

namespace {

using platform::UsbError;

// Bit 7 of a USB request type is set when data goes from the device to the host.
constexpr BYTE kDirectionIn = 0x80;
constexpr unsigned kClockWaitUs = 320;
constexpr int kEnableAttempts = 32;
constexpr unsigned kPageWriteUnits = 15;    // 4.8 ms
constexpr unsigned kEepromWriteUnits = 30;  // 9.6 ms
constexpr BYTE kFirst = 0x01;
constexpr BYTE kLast = 0x02;
constexpr std::uint32_t kBankBytes = 0x20000;
// SETISPSCK's options 1 to 12; option 0 is the firmware's own choice.
constexpr std::array<std::uint32_t, 13> kOptionHz = {375000, 500,   1000,   2000,   4000,   8000,   16000,
                                                     32000,  93750, 187500, 375000, 750000, 1500000};
constexpr std::uint32_t kSlowJumperHz = 8000;

}  // namespace

SimulatedUsbasp::SimulatedUsbasp(platform::Machine& machine, ChipPins& chip, UsbaspFirmware firmware)
    : m_machine(machine), m_chip(chip), m_firmware(std::move(firmware))
{
}

std::uint32_t SimulatedUsbasp::SckHz() const
{
    // The jumper wins over whatever SETISPSCK chose.
    if (m_firmware.bSlowJumper)
        return kSlowJumperHz;
    return kOptionHz[m_bySckOption < kOptionHz.size() ? m_bySckOption : 0];
}

int SimulatedUsbasp::Requests(Request request) const
{
    const auto it = m_requests.find(request);
    return it == m_requests.end() ? 0 : it->second;
}

UsbError SimulatedUsbasp::Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                                  int& nDone)
{
    nDone = 0;
    // Counted before it is handled, so a request that ends in a stall counts too.
    ++m_requests[byRequest];
    return (byRequestType & kDirectionIn) != 0 ? In(byRequest, wValue, wIndex, data, nDone)
                                               : Out(byRequest, wValue, wIndex, data, nDone);
}

UsbError SimulatedUsbasp::In(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, int& nDone)
{
    switch (byRequest) {
    case Connect:
        ConnectLines();
        return UsbError::None;
    case Disconnect:
        ReleaseLines();
        return UsbError::None;
    case Transmit: {
        // The instruction travels in the two words, low byte first: AC 53 00 00 arrives as wValue
        // 0x53AC and wIndex 0.
        const BYTE byOut[4] = {static_cast<BYTE>(wValue), static_cast<BYTE>(wValue >> 8), static_cast<BYTE>(wIndex),
                               static_cast<BYTE>(wIndex >> 8)};
        BYTE byIn[4] = {};
        Instruction(byOut, byIn);
        for (std::size_t n = 0; n < 4 && n < data.size(); ++n)
            data[n] = byIn[n];
        nDone = static_cast<int>(std::min<std::size_t>(4, data.size()));
        return UsbError::None;
    }
    case EnableProg:
        // Without room for the answer no attempt is made and the pins stay as they are.
        if (!data.empty()) {
            data[0] = EnterProgramming() ? 0 : 1;
            nDone = 1;
        }
        return UsbError::None;
    case ReadFlash:
    case ReadEeprom:
        ReadBytes(byRequest == ReadEeprom, wValue, data);
        nDone = static_cast<int>(data.size());
        return UsbError::None;
    case SetLongAddress:
        m_bLongAddress = true;
        // wIndex holds the upper half: wIndex 1 with wValue 0x8000 gives 0x18000.
        m_nLongAddress = wValue | (std::uint32_t{wIndex} << 16);
        return UsbError::None;
    case SetIspSck:
        if (!m_firmware.bSckRequest)
            return m_firmware.bUnknownGivesNoData ? UsbError::None : UsbError::Pipe;
        // Only stored here: the clock changes at the next Connect. An option past the table falls
        // back to 0.
        m_bySckOption = wValue < kOptionHz.size() ? static_cast<BYTE>(wValue) : 0;
        if (!data.empty()) {
            data[0] = 0;
            nDone = 1;
        }
        return UsbError::None;
    case GetCapabilities:
        if (!m_firmware.bSckRequest)
            return m_firmware.bUnknownGivesNoData ? UsbError::None : UsbError::Pipe;
        for (BYTE& byData : data)
            byData = 0;
        nDone = static_cast<int>(std::min<std::size_t>(4, data.size()));
        return UsbError::None;
    default:
        return UsbError::Pipe;
    }
}

void SimulatedUsbasp::ReadBytes(bool bEeprom, WORD wValue, std::span<BYTE> data)
{
    std::uint32_t nAddress = StartAddress(wValue);
    for (BYTE& byData : data) {
        SelectBank(nAddress);
        // Flash is addressed in words, with one opcode for the low byte and another for the high
        // byte. Byte address 0x1235 is the high byte of word 0x091A, read with 28 09 1A 00. Word
        // bits above 16 are cut off by the casts, so SelectBank has to run first.
        const UINT nWord = nAddress / 2;
        byData = bEeprom ? Instruction(0xA0, static_cast<BYTE>(nAddress >> 8), static_cast<BYTE>(nAddress), 0x00)
                         : Instruction((nAddress & 1) != 0 ? 0x28 : 0x20, static_cast<BYTE>(nWord >> 8),
                                       static_cast<BYTE>(nWord), 0x00);
        ++nAddress;
    }
}

UsbError SimulatedUsbasp::Out(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, int& nDone)
{
    switch (byRequest) {
    case WriteFlash:
        WriteFlashBytes(wValue, wIndex, data);
        break;
    case WriteEeprom: {
        std::uint32_t nAddress = StartAddress(wValue);
        for (const BYTE byData : data) {
            Instruction(0xC0, static_cast<BYTE>(nAddress >> 8), static_cast<BYTE>(nAddress), byData);
            // Waited after each byte, so a block of 16 takes 153.6 ms besides its clocking.
            ClockWait(kEepromWriteUnits);
            ++nAddress;
        }
        break;
    }
    default:
        return UsbError::Pipe;
    }
    nDone = static_cast<int>(data.size());
    return UsbError::None;
}

// The long address replaces wValue until the next Connect. Transfers do not advance it, so a host
// that uses it has to set it again for the next block.
std::uint32_t SimulatedUsbasp::StartAddress(WORD wValue) const { return m_bLongAddress ? m_nLongAddress : wValue; }

void SimulatedUsbasp::WriteFlashBytes(WORD wValue, WORD wIndex, std::span<const BYTE> data)
{
    // The page size is split around the flags: bits 0 to 7 are its low byte, bits 12 to 15 its
    // bits 8 to 11. A wIndex of 0x1100 means 256 bytes with the FIRST flag.
    const UINT nPageSize = (wIndex & 0xFF) | ((wIndex >> 12) << 8);
    const BYTE byFlags = static_cast<BYTE>((wIndex >> 8) & 0x0F);
    // A block without the flag goes on with the count left by the one before, so a page may span
    // several requests.
    if ((byFlags & kFirst) != 0)
        m_nPageCounter = nPageSize;
    std::uint32_t nAddress = StartAddress(wValue);
    const auto writePage = [this](std::uint32_t nInPage) {
        const UINT nWord = nInPage / 2;
        Instruction(0x4C, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), 0x00);
        ClockWait(kPageWriteUnits);
    };
    for (const BYTE byData : data) {
        SelectBank(nAddress);
        const UINT nWord = nAddress / 2;
        const BYTE byHigh = (nAddress & 1) != 0 ? 0x08 : 0x00;
        Instruction(static_cast<BYTE>(0x40 | byHigh), static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), byData);
        if (nPageSize == 0) {
            // Byte writes: the chip writes as it loads.
            ClockWait(kPageWriteUnits);
        } else if (--m_nPageCounter == 0) {
            // Written before the address moves on, while it still lies in the page just filled:
            // with 128-byte pages from address 0, that is 127, word 63.
            writePage(nAddress);
            m_nPageCounter = nPageSize;
        }
        ++nAddress;
    }
    // A count equal to the page size means the last page was just written. For 200 bytes in
    // 128-byte pages the count stands at 56, so the remaining 72 bytes are written, using the
    // address of the last byte loaded.
    if ((byFlags & kLast) != 0 && nPageSize != 0 && m_nPageCounter != nPageSize)
        writePage(nAddress - 1);
}

void SimulatedUsbasp::SelectBank(std::uint32_t nAddress)
{
    const int nBank = static_cast<int>(nAddress / kBankBytes);
    // After Connect the bank is unknown (-1) and taken as 0, so a chip of up to 128 KB gets no 4D
    // at all. Once another bank was chosen, going back to 0 does send it.
    if (nBank == m_nBank || (m_nBank < 0 && nBank == 0))
        return;
    m_nBank = nBank;
    Instruction(0x4D, 0x00, static_cast<BYTE>(nBank), 0x00);
}

void SimulatedUsbasp::Drive() { m_chip.SetLines(m_lines); }

void SimulatedUsbasp::ConnectLines()
{
    const std::uint32_t nHz = SckHz();
    m_nConnectedHz = nHz;
    // Half a period: 375000 Hz gives 1333 ns and 1500000 Hz gives 333 ns, the fraction dropped.
    m_nPhaseNs = 500'000'000U / nHz;
    m_bLongAddress = false;
    m_nBank = -1;
    // SCK has to be low before ResetPulse raises and lowers RESET, since the chip takes RESET
    // falling with SCK low as the way into serial programming.
    m_lines.bSck = false;
    m_lines.bMosi = false;
    m_lines.bReset = false;
    Drive();
    ClockWait(1);
    ResetPulse();
}

void SimulatedUsbasp::ReleaseLines()
{
    m_lines.bReset = true;
    m_lines.bSck = false;
    m_lines.bMosi = false;
    Drive();
}

void SimulatedUsbasp::ResetPulse()
{
    m_lines.bReset = true;
    Drive();
    // RESET stays high for 320 microseconds and then low for as long before the next instruction
    // is clocked.
    ClockWait(1);
    m_lines.bReset = false;
    Drive();
    ClockWait(1);
}

bool SimulatedUsbasp::EnterProgramming()
{
    for (int nAttempt = 0; nAttempt < kEnableAttempts; ++nAttempt) {
        const BYTE byOut[4] = {0xAC, 0x53, 0x00, 0x00};
        BYTE byIn[4] = {};
        Instruction(byOut, byIn);
        // A chip in step returns the second byte while the third is being sent. Anything else
        // means its bit count is off or nothing answers, and a RESET pulse starts it afresh.
        if (byIn[2] == 0x53)
            return true;
        // A RESET pulse between attempts, none after the last: a chip that
        // never echoes is left enabled.
        if (nAttempt + 1 < kEnableAttempts)
            ResetPulse();
    }
    return false;
}

void SimulatedUsbasp::Phase()
{
    // On the nanosecond clock: at 1.5 MHz a phase is a third of a
    // microsecond, which a wait in whole microseconds would lose.
    m_machine.DelayUntilNanoseconds(m_machine.Nanoseconds() + m_nPhaseNs);
}

void SimulatedUsbasp::ClockWait(unsigned nUnits)
{
    const std::uint64_t nMicroseconds = std::uint64_t{nUnits} * kClockWaitUs;
    // Whole milliseconds are slept and the rest is delayed: 30 units are 9600 microseconds, so 9
    // ms and then 600 microseconds. A single unit, 320, does not sleep.
    if (nMicroseconds >= 1000)
        m_machine.Sleep(static_cast<DWORD>(nMicroseconds / 1000));
    m_machine.DelayMicroseconds(static_cast<DWORD>(nMicroseconds % 1000));
}

BYTE SimulatedUsbasp::ExchangeByte(BYTE byOut)
{
    BYTE byIn = 0;
    // Highest bit first. MOSI changes while SCK is low and has half a period to settle before the
    // rising edge; MISO is read while SCK is high. SCK ends low, ready for the next byte or a
    // RESET pulse.
    for (int nBit = 7; nBit >= 0; --nBit) {
        m_lines.bMosi = ((byOut >> nBit) & 1) != 0;
        Drive();
        Phase();
        m_lines.bSck = true;
        Drive();
        // A MISO nothing drives reads high.
        byIn = static_cast<BYTE>((byIn << 1) | (m_chip.Miso().value_or(true) ? 1 : 0));
        Phase();
        m_lines.bSck = false;
        Drive();
    }
    return byIn;
}

void SimulatedUsbasp::Instruction(const BYTE byOut[4], BYTE byIn[4])
{
    for (int n = 0; n < 4; ++n)
        byIn[n] = ExchangeByte(byOut[n]);
}

BYTE SimulatedUsbasp::Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    const BYTE byOut[4] = {by1, by2, by3, by4};
    BYTE byIn[4] = {};
    Instruction(byOut, byIn);
    // The read instructions return their data in the fourth byte; callers that write ignore it.
    return byIn[3];
}

}  // namespace simulator
