/*
 * Turns USB vendor requests into SPI traffic on a simulated chip's pins and charges the time they
 * take to the simulated machine's clock. Control counts each request, hands it to Serve and then
 * adds the bus time; Serve reaches the chip through the block and instruction helpers, which end
 * in ExchangeByte toggling the shared m_lines. PowerUp has to come before the requests from Spi to
 * EepromWrite, which otherwise return no data. Trouble is never reported as an error: a caller
 * sees it only in the byte count or in the data.
 */
#include "SimulatedUsbtiny.h"

#include <algorithm>

namespace simulator {

namespace {

using platform::UsbError;

constexpr BYTE kDirectionIn = 0x80;
// The firmware counts the data stage in 8 bits.
constexpr std::size_t kMostBytes = 255;
// Low-speed bus time of one 8-byte data packet: token, data, handshake.
constexpr std::uint64_t kPacketBytes = 8;
constexpr std::uint64_t kPacketNs = 100'000;
// The port work of a half period, beyond the delay: five cycles of the
// programmer's 12 MHz clock.
constexpr std::uint64_t kPortWorkNs = 417;
// The polling counts 32 periods a read.
constexpr unsigned kPollCountPerPeriod = 32;
constexpr std::size_t kSetupBytes = 8;

constexpr BYTE kReadFlash = 0x20;
constexpr BYTE kLoadFlash = 0x40;
constexpr BYTE kHighByte = 0x08;
constexpr BYTE kReadEeprom = 0xA0;
constexpr BYTE kWriteEeprom = 0xC0;

}  // namespace

SimulatedUsbtiny::SimulatedUsbtiny(platform::Machine& machine, ChipPins& chip, UsbtinyFirmware firmware)
    : m_machine(machine), m_chip(chip), m_firmware(std::move(firmware))
{
}

int SimulatedUsbtiny::Requests(Request request) const
{
    // find rather than operator[], so that asking about a request that never came gives 0 without
    // adding an entry.
    const auto it = m_requests.find(request);
    return it == m_requests.end() ? 0 : it->second;
}

UsbError SimulatedUsbtiny::Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                                   int& nDone)
{
    // Counted before Serve decides anything, so requests the build lacks or ignores are in the
    // count too.
    ++m_requests[byRequest];
    const std::size_t nMoved = Serve(byRequestType, byRequest, wValue, wIndex, data);
    // An OUT data stage crosses the bus whatever the firmware makes of it.
    const std::size_t nOnBus = (byRequestType & kDirectionIn) != 0 ? nMoved : data.size();
    // Rounds up to whole packets: 9 bytes give (9 + 7) / 8 = 2 packets, 200,000 ns, while an empty
    // data stage costs nothing. The division must come before the multiplication by kPacketNs.
    Wait((nOnBus + kPacketBytes - 1) / kPacketBytes * kPacketNs);
    nDone = static_cast<int>(nOnBus);
    return UsbError::None;
}

std::size_t SimulatedUsbtiny::Serve(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data)
{
    if (m_firmware.missing.contains(byRequest))
        return 0;
    const bool bIn = (byRequestType & kDirectionIn) != 0;
    // Relies on these requests being numbered without gaps. PollBytes lies in the range, so poll
    // values sent while the lines are released are dropped and the old ones stay.
    if (byRequest >= Spi && byRequest <= EepromWrite && !m_bDriven)
        return 0;
    // Applies to both directions: of a 300-byte write only 255 bytes reach the chip, though
    // Control still reports the 300 that crossed the bus.
    data = data.first(std::min(data.size(), kMostBytes));
    switch (byRequest) {
    case Echo:
        return bIn ? EchoSetup(byRequestType, byRequest, wValue, wIndex, data) : 0;
    case ReadPort:
        // The programmer's own port, which no driver needs.
        if (!bIn || data.empty())
            return 0;
        data[0] = 0;
        return 1;
    case WritePort:
    case ClearPort:
    case SetPort:
        return 0;
    case PowerUp:
        m_byPeriodUs = static_cast<BYTE>(wValue);
        // Only the low byte of wIndex counts; not 0 leaves RESET high, 0 pulls it low.
        DriveLines((wIndex & 0xFF) != 0);
        return 0;
    case PowerDown:
        ReleaseLines();
        return 0;
    case Spi: {
        if (!bIn)
            return 0;
        // Low byte first: wValue 0x53AC with wIndex 0 goes out as AC 53 00 00.
        const BYTE byOut[4] = {static_cast<BYTE>(wValue), static_cast<BYTE>(wValue >> 8), static_cast<BYTE>(wIndex),
                               static_cast<BYTE>(wIndex >> 8)};
        BYTE byIn[4] = {};
        Instruction(byOut, byIn);
        // The whole instruction has already been shifted; a shorter request only gets fewer of the
        // bytes back.
        const std::size_t nCount = std::min<std::size_t>(4, data.size());
        std::copy_n(byIn, nCount, data.begin());
        return nCount;
    }
    case PollBytes:
        m_byPoll1 = static_cast<BYTE>(wValue);
        m_byPoll2 = static_cast<BYTE>(wValue >> 8);
        return 0;
    case FlashRead:
    case EepromRead:
        if (!bIn)
            return 0;
        // Recorded with the length after the cut to 255, and with timeout 0 because a read has
        // none.
        m_blocks.push_back({static_cast<Request>(byRequest), wIndex, data.size(), 0});
        return ReadBlock(byRequest == EepromRead, wIndex, data);
    case FlashWrite:
    case EepromWrite:
        if (bIn)
            return 0;
        m_blocks.push_back({static_cast<Request>(byRequest), wIndex, data.size(), wValue});
        WriteBlock(byRequest == EepromWrite, wValue, wIndex, data);
        return data.size();
    default:
        return 0;
    }
}

std::size_t SimulatedUsbtiny::EchoSetup(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex,
                                        std::span<BYTE> data)
{
    // Serve has already shortened the span, so the echoed length is at most 255 even when the host
    // asked for more.
    const auto wLength = static_cast<WORD>(data.size());
    const BYTE bySetup[kSetupBytes] = {byRequestType,
                                       byRequest,
                                       static_cast<BYTE>(wValue),
                                       static_cast<BYTE>(wValue >> 8),
                                       static_cast<BYTE>(wIndex),
                                       static_cast<BYTE>(wIndex >> 8),
                                       static_cast<BYTE>(wLength),
                                       static_cast<BYTE>(wLength >> 8)};
    const std::size_t nCount = std::min(kSetupBytes, data.size());
    std::copy_n(bySetup, nCount, data.begin());
    return nCount;
}

void SimulatedUsbtiny::DriveLines(bool bReset)
{
    m_bDriven = true;
    m_lines.bSck = false;
    m_lines.bMosi = false;
    m_lines.bReset = bReset;
    m_chip.SetLines(m_lines);
}

void SimulatedUsbtiny::ReleaseLines()
{
    // Nothing drives the lines: the target's pull-up takes RESET high.
    m_bDriven = false;
    m_lines.bSck = false;
    m_lines.bMosi = false;
    m_lines.bReset = true;
    m_chip.SetLines(m_lines);
}

std::size_t SimulatedUsbtiny::ReadBlock(bool bEeprom, WORD wAddress, std::span<BYTE> data)
{
    for (BYTE& byData : data) {
        // The EEPROM takes the byte address as it is. Flash is addressed in words, with the odd
        // byte chosen in the opcode: byte address 0x0203 becomes opcode 0x28 with address bytes 01
        // 01, the high byte of word 0x0101.
        byData = bEeprom ? Instruction(kReadEeprom, static_cast<BYTE>(wAddress >> 8), static_cast<BYTE>(wAddress), 0)
                         : Instruction(static_cast<BYTE>(kReadFlash | ((wAddress & 1) != 0 ? kHighByte : 0)),
                                       static_cast<BYTE>(wAddress >> 9), static_cast<BYTE>(wAddress >> 1), 0);
        ++wAddress;
    }
    return data.size();
}

void SimulatedUsbtiny::WriteBlock(bool bEeprom, WORD wTimeoutUs, WORD wAddress, std::span<const BYTE> data)
{
    for (const BYTE byData : data) {
        const BYTE byHigh = (wAddress & 1) != 0 ? kHighByte : 0;
        const BYTE by2 = bEeprom ? static_cast<BYTE>(wAddress >> 8) : static_cast<BYTE>(wAddress >> 9);
        const BYTE by3 = bEeprom ? static_cast<BYTE>(wAddress) : static_cast<BYTE>(wAddress >> 1);
        // For flash this only loads the chip's page buffer. No page write is issued here, so the
        // host has to send that instruction itself through Spi.
        Instruction(bEeprom ? kWriteEeprom : static_cast<BYTE>(kLoadFlash | byHigh), by2, by3, byData);
        // The write turned into the read of the same location.
        const BYTE byRead = bEeprom ? kReadEeprom : static_cast<BYTE>(kReadFlash | byHigh);
        // With a period of 10 each read counts 320, so a timeout of 1000 allows four reads (320,
        // 640, 960, 1280). A timeout of 0 skips the polling.
        for (unsigned nCount = 0; wTimeoutUs != 0;) {
            const BYTE byNow = Instruction(byRead, by2, by3, 0);
            // A byte equal to either poll value can never pass this test, so it waits out the
            // whole timeout even when it was written at once.
            if (byNow == byData && byNow != m_byPoll1 && byNow != m_byPoll2)
                break;
            nCount += kPollCountPerPeriod * m_byPeriodUs;
            if (nCount >= wTimeoutUs)
                break;
        }
        ++wAddress;
    }
}

void SimulatedUsbtiny::Wait(std::uint64_t nNanoseconds)
{
    m_machine.DelayUntilNanoseconds(m_machine.Nanoseconds() + nNanoseconds);
}

void SimulatedUsbtiny::HalfPeriod()
{
    // Halved after scaling to nanoseconds, so an odd period keeps its half microsecond: 5 us gives
    // 2500 + 417 = 2917 ns.
    Wait(std::uint64_t{m_byPeriodUs} * platform::Machine::kNanosecondsPerMicrosecond / 2 + kPortWorkNs);
}

BYTE SimulatedUsbtiny::ExchangeByte(BYTE byOut)
{
    BYTE byIn = 0;
    for (int nBit = 7; nBit >= 0; --nBit) {
        m_lines.bMosi = ((byOut >> nBit) & 1) != 0;
        m_chip.SetLines(m_lines);
        HalfPeriod();
        m_lines.bSck = true;
        m_chip.SetLines(m_lines);
        HalfPeriod();
        // A MISO nothing drives reads high.
        byIn = static_cast<BYTE>((byIn << 1) | (m_chip.Miso().value_or(true) ? 1 : 0));
        // SCK ends low after each bit, so the next MOSI change always falls in the low phase.
        m_lines.bSck = false;
        m_chip.SetLines(m_lines);
    }
    return byIn;
}

void SimulatedUsbtiny::Instruction(const BYTE byOut[4], BYTE byIn[4])
{
    for (int n = 0; n < 4; ++n)
        byIn[n] = ExchangeByte(byOut[n]);
}

BYTE SimulatedUsbtiny::Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    const BYTE byOut[4] = {by1, by2, by3, by4};
    BYTE byIn[4] = {};
    Instruction(byOut, byIn);
    // A read instruction's data arrives while the fourth byte goes out; the first three bytes back
    // are dropped.
    return byIn[3];
}

}  // namespace simulator
