#include "UsbtinyProgrammer.h"

#include "Machine.h"
#include "Parts.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using platform::UsbError;

constexpr BYTE kRequestIn = 0xC0;
constexpr BYTE kRequestOut = 0x40;

enum Request : BYTE {
    kEcho = 0,
    kPowerUp = 5,
    kPowerDown = 6,
    kSpi = 7,
    kFlashRead = 9,
    kFlashWrite = 10,
    kEepromRead = 11,
};

constexpr BYTE kShortestPeriodUs = 1;
constexpr BYTE kLongestPeriodUs = 250;
constexpr std::uint32_t kMicrosecondHz = 1'000'000;

// A retry after a missed 0x53: a RESET pulse brings any chip back in step,
// and one that misses it twice is not there, not powered, or too slow for
// the clock (which the session steps down).
constexpr int kEnableAttempts = 2;
constexpr BYTE kEnableAnswer = 0x53;

constexpr BYTE kReadFlashLow = 0x20;
constexpr BYTE kHighByte = 0x08;
constexpr BYTE kWritePage = 0x4C;
constexpr BYTE kLoadExtendedAddress = 0x4D;
constexpr BYTE kPollReady = 0xF0;
constexpr BYTE kBusyBit = 0x01;

// The reach of the firmware's 16-bit address, and of a bank.
constexpr UINT kAddressBytes = 0x10000;
constexpr UINT kBankBytes = 2 * PartInfo::kWordsPerBank;

// Beyond the SCK's own time, what a request may take: the bus, a slow host.
constexpr unsigned kTimeoutMarginMs = 2000;
// The firmware's port work makes a bit a little longer than its period.
constexpr std::uint64_t kBitSlackNs = 1000;
// A block request holds the bus for at most about this long.
constexpr std::uint64_t kLongestBlockUs = 250'000;
constexpr UINT kFewestBlockBytes = 8;
// A poll is a request of its own: at least one 1 ms frame.
constexpr std::uint64_t kShortestPollUs = 1000;

BYTE Low(UINT nValue) { return static_cast<BYTE>(nValue); }
BYTE High(UINT nValue) { return static_cast<BYTE>(nValue >> 8); }

std::string KHz(std::uint32_t nHz)
{
    const std::uint32_t nTenths = nHz / 100;
    return std::to_string(nTenths / 10) + (nTenths % 10 != 0 ? "." + std::to_string(nTenths % 10) : "") + " kHz";
}

// "9 (FLASH_READ)", for messages.
std::string Named(BYTE byRequest)
{
    static constexpr std::array<const char*, 13> kNames = {
        "ECHO", "READ",       "WRITE",      "CLR",         "SET",         "POWERUP",     "POWERDOWN",
        "SPI",  "POLL_BYTES", "FLASH_READ", "FLASH_WRITE", "EEPROM_READ", "EEPROM_WRITE"};
    return std::to_string(byRequest) + " (" + (byRequest < kNames.size() ? kNames[byRequest] : "unknown") + ")";
}

}  // namespace

CUsbtinyProgrammer::CUsbtinyProgrammer(std::unique_ptr<platform::UsbDevice> pDevice, std::string strWhere)
    : m_pDevice(std::move(pDevice)), m_strWhere(std::move(strWhere))
{
}

unsigned CUsbtinyProgrammer::TimeoutMs(std::size_t nBytes) const
{
    // Each byte is a four-byte instruction: 32 SCK periods.
    const std::uint64_t nBitNs = std::uint64_t{m_byPeriodUs} * 1000 + kBitSlackNs;
    return kTimeoutMarginMs + static_cast<unsigned>(std::uint64_t{nBytes} * 32 * nBitNs / 1'000'000);
}

int CUsbtinyProgrammer::Request(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, bool bOut)
{
    int nDone = 0;
    const UsbError error = m_pDevice->Control(bOut ? kRequestOut : kRequestIn, byRequest, wValue, wIndex, data,
                                              TimeoutMs(data.size()), nDone);
    const std::string strWho = "the USBtinyISP (" + m_strWhere + ")";
    switch (error) {
    case UsbError::None:
        return nDone;
    case UsbError::NoDevice:
        m_bDriven = false;
        throw CProgrammerError(strWho + " is gone: it was unplugged or lost its USB connection");
    case UsbError::Timeout:
        throw CProgrammerError(strWho + " stopped answering request " + Named(byRequest) +
                               ": unplug it and plug it in again");
    case UsbError::Pipe:
        throw CProgrammerError(strWho + " stalled request " + Named(byRequest) +
                               ", which the USBtiny firmware never does: it runs other firmware, or its USB side "
                               "is upset; unplug it and plug it in again");
    case UsbError::AccessDenied:
        throw CProgrammerError(strWho + " refused request " + Named(byRequest) +
                               ": its device node is open to you for reading only (see the udev rule "
                               "60-quorix-usbasp.rules, which covers the USBtinyISP too)");
    case UsbError::Other:
        break;
    }
    throw CProgrammerError(strWho + ": request " + Named(byRequest) + ": " + platform::UsbErrorName(error));
}

void CUsbtinyProgrammer::RequestAll(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data)
{
    const int nDone = Request(byRequest, wValue, wIndex, data);
    if (nDone == static_cast<int>(data.size()))
        return;
    // The firmware answers nothing to a request it does not know, and
    // nothing to one that needs its lines while they are not driven.
    throw CProgrammerError("the USBtinyISP (" + m_strWhere + ") answered request " + Named(byRequest) + " with " +
                           std::to_string(nDone) + " of " + std::to_string(data.size()) +
                           " bytes: either it was reset and let go of the chip (unplug it and plug it in again), or "
                           "its firmware lacks this request; Quorix needs the USBtiny firmware's requests 0 to 12");
}

void CUsbtinyProgrammer::Probe()
{
    if (m_bProbed)
        return;
    // Any values do: the firmware gives its setup packet back whole.
    std::array<BYTE, 8> setup{};
    constexpr WORD wValue = 0x5155;
    constexpr WORD wIndex = 0x5854;
    RequestAll(kEcho, wValue, wIndex, setup);
    const std::array<BYTE, 8> expected = {
        kRequestIn, kEcho, Low(wValue), High(wValue), Low(wIndex), High(wIndex), static_cast<BYTE>(setup.size()), 0};
    if (setup != expected)
        throw CProgrammerError("the USBtinyISP (" + m_strWhere +
                               ") does not answer ECHO as the USBtiny firmware does: it runs other firmware, which "
                               "Quorix does not drive");
    m_bProbed = true;
}

void CUsbtinyProgrammer::PowerUp(bool bResetHigh)
{
    Request(kPowerUp, m_byPeriodUs, bResetHigh ? 1 : 0, {});
    m_bDriven = true;
}

void CUsbtinyProgrammer::PulseReset()
{
    // No SCK edge on the way: a part without the echo would fall out of
    // step at one.
    PowerUp(true);
    PowerUp(false);
    platform::WaitMicroseconds(m_nResetWaitUs);
}

BYTE CUsbtinyProgrammer::Spi(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    const BYTE byOut[4] = {by1, by2, by3, by4};
    BYTE byIn[4] = {};
    Transmit(byOut, byIn);
    return byIn[3];
}

CProgrammer::EnableResult CUsbtinyProgrammer::EnterProgramming()
{
    for (int nAttempt = 0; nAttempt < kEnableAttempts; ++nAttempt) {
        const BYTE byOut[4] = {0xAC, 0x53, 0x00, 0x00};
        BYTE byIn[4] = {};
        Transmit(byOut, byIn);
        if (byIn[2] == kEnableAnswer)
            return EnableResult::Echoed;
        // No pulse after the last: a chip that never answers 0x53 is left
        // enabled for the session to read its signature.
        if (nAttempt + 1 < kEnableAttempts)
            PulseReset();
    }
    return EnableResult::NoEcho;
}

CProgrammer::EnableResult CUsbtinyProgrammer::Connect(std::uint64_t nResetWaitUs)
{
    m_nResetWaitUs = nResetWaitUs;
    m_nBank.reset();
    Probe();
    PowerUp(false);
    platform::WaitMicroseconds(nResetWaitUs);
    return EnterProgramming();
}

CProgrammer::EnableResult CUsbtinyProgrammer::Enable()
{
    PulseReset();
    return EnterProgramming();
}

void CUsbtinyProgrammer::Restart(std::uint64_t nResetWaitUs)
{
    m_nResetWaitUs = nResetWaitUs;
    PulseReset();
    Spi(0xAC, 0x53, 0x00, 0x00);
}

void CUsbtinyProgrammer::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    std::array<BYTE, 4> answer{};
    RequestAll(kSpi, static_cast<WORD>(byOut[0] | byOut[1] << 8), static_cast<WORD>(byOut[2] | byOut[3] << 8), answer);
    std::copy(answer.begin(), answer.end(), byIn);
    if (byOut[0] == kLoadExtendedAddress)
        m_nBank = byOut[2];
}

void CUsbtinyProgrammer::Disconnect()
{
    if (!m_bDriven)
        return;
    m_bDriven = false;
    m_nBank.reset();
    try {
        Request(kPowerDown, 0, 0, {});
    } catch (const CProgrammerError&) {
        // A programmer that is gone has let go of the chip with itself.
    }
}

std::uint32_t CUsbtinyProgrammer::SetSckLimit(std::uint32_t nHz)
{
    // SCK is at most 1 / period MHz (the firmware's port work only slows
    // it), so the period rounded up never runs faster than asked.
    const std::uint32_t nPeriod = nHz == 0 ? kLongestPeriodUs : (kMicrosecondHz + nHz - 1) / nHz;
    const auto byPeriod = static_cast<BYTE>(std::clamp<std::uint32_t>(nPeriod, kShortestPeriodUs, kLongestPeriodUs));
    if (byPeriod != m_byPeriodUs) {
        m_byPeriodUs = byPeriod;
        // The period takes effect at a POWERUP; RESET stays low.
        if (m_bDriven)
            PowerUp(false);
    }
    return SckHz();
}

std::uint32_t CUsbtinyProgrammer::SckHz() const { return kMicrosecondHz / m_byPeriodUs; }

UINT CUsbtinyProgrammer::BlockBytes() const
{
    const std::uint64_t nByteUs = 32ULL * m_byPeriodUs;
    return static_cast<UINT>(std::clamp<std::uint64_t>(kLongestBlockUs / nByteUs, kFewestBlockBytes, kMostBlockBytes));
}

void CUsbtinyProgrammer::SelectBank(UINT nBank)
{
    if (m_pPart == nullptr || !m_pPart->ExtendsAddress() || m_nBank == nBank)
        return;
    Spi(kLoadExtendedAddress, 0x00, static_cast<BYTE>(nBank), 0x00);
}

std::size_t CUsbtinyProgrammer::BlockLength(std::size_t nBytes) const
{
    // As few requests as the limit allows, of even length: no short one at
    // the end that costs a frame of its own for a few bytes.
    const std::size_t nRequests = (nBytes + BlockBytes() - 1) / BlockBytes();
    return nRequests == 0 ? 0 : (nBytes + nRequests - 1) / nRequests;
}

void CUsbtinyProgrammer::ReadInBlocks(BYTE byRequest, UINT nAddress, std::span<BYTE> data)
{
    const std::size_t nLength = BlockLength(data.size());
    for (std::size_t nOffset = 0; nOffset < data.size(); nOffset += nLength) {
        const std::span<BYTE> block = data.subspan(nOffset, std::min(nLength, data.size() - nOffset));
        RequestAll(byRequest, 0, static_cast<WORD>(nAddress + nOffset), block);
    }
}

void CUsbtinyProgrammer::ReadFlash(UINT nAddress, std::span<BYTE> data)
{
    while (!data.empty()) {
        const UINT nBank = nAddress / kBankBytes;
        const UINT nInBank = nAddress % kBankBytes;
        SelectBank(nBank);
        if (nInBank < kAddressBytes) {
            // The reach of FLASH_READ's address within the bank.
            const std::size_t nCount = std::min<std::size_t>(data.size(), kAddressBytes - nInBank);
            ReadInBlocks(kFlashRead, nInBank, data.first(nCount));
            data = data.subspan(nCount);
            nAddress += static_cast<UINT>(nCount);
            continue;
        }
        const std::size_t nCount = std::min<std::size_t>(data.size(), kBankBytes - nInBank);
        for (std::size_t n = 0; n < nCount; ++n, ++nAddress) {
            const UINT nWord = (nAddress % kBankBytes) / 2;
            data[n] = Spi(static_cast<BYTE>(kReadFlashLow | ((nAddress & 1) != 0 ? kHighByte : 0)), High(nWord),
                          Low(nWord), 0x00);
        }
        data = data.subspan(nCount);
    }
}

bool CUsbtinyProgrammer::ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data)
{
    if (memory == Memory::Eeprom)
        ReadInBlocks(kEepromRead, nAddress, data);
    else
        ReadFlash(nAddress, data);
    return true;
}

bool CUsbtinyProgrammer::WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    if (memory != Memory::Flash || m_pPart == nullptr || !m_pPart->WritesPages())
        return false;
    // The load takes only the in-page bits of the address: the 16 bits the
    // firmware carries reach every page.
    const std::size_t nLength = BlockLength(page.size());
    for (std::size_t nOffset = 0; nOffset < page.size(); nOffset += nLength) {
        std::vector<BYTE> block(page.begin() + static_cast<long>(nOffset),
                                page.begin() + static_cast<long>(std::min(page.size(), nOffset + nLength)));
        Request(kFlashWrite, 0, static_cast<WORD>(nAddress + nOffset), block, true);
    }
    SelectBank(nAddress / kBankBytes);
    const UINT nWord = (nAddress % kBankBytes) / 2;
    Spi(kWritePage, High(nWord), Low(nWord), 0x00);
    WaitForPage(nAddress, page);
    return true;
}

void CUsbtinyProgrammer::WaitForPage(UINT nAddress, std::span<const BYTE> page)
{
    const PartInfo& part = *m_pPart;
    const std::uint64_t nWaitUs = std::uint64_t{part.nFlashWaitUs} * (100 + kWaitMarginPercent) / 100;
    // Data polling watches the page's last byte that a busy location does
    // not read as; a page of none but those gets the whole wait.
    std::optional<UINT> watched;
    for (UINT n = 0; n < page.size(); ++n) {
        if (std::find(part.flashBusyReads.begin(), part.flashBusyReads.end(), page[n]) == part.flashBusyReads.end())
            watched = n;
    }
    if (!part.bPollsReady && !watched) {
        platform::WaitMicroseconds(nWaitUs);
        return;
    }
    const std::uint64_t nBound = nWaitUs * kBusyBoundFactor;
    const std::uint64_t nStart = platform::CurrentMachine().Microseconds();
    // Bounded by the clock and by the count of polls, each a frame at least.
    for (std::uint64_t nPoll = 0; nPoll <= nBound / kShortestPollUs; ++nPoll) {
        if (part.bPollsReady) {
            if ((Spi(kPollReady, 0x00, 0x00, 0x00) & kBusyBit) == 0)
                return;
        } else {
            const UINT nByte = nAddress + *watched;
            const UINT nWord = (nByte % kBankBytes) / 2;
            const BYTE byRead =
                Spi(static_cast<BYTE>(kReadFlashLow | ((nByte & 1) != 0 ? kHighByte : 0)), High(nWord), Low(nWord), 0);
            if (std::find(part.flashBusyReads.begin(), part.flashBusyReads.end(), byRead) == part.flashBusyReads.end())
                return;
        }
        if (platform::CurrentMachine().Microseconds() - nStart > nBound)
            return;
    }
}

std::string CUsbtinyProgrammer::NotRespondingReason(EnableResult /*result*/) const
{
    return "the USBtinyISP (" + m_strWhere + ") answers, but no chip answered Programming Enable at " + KHz(SckHz()) +
           ". Check that the target has its supply and that the ISP cable is plugged in the right way round (pin 1, "
           "the marked wire, to pin 1) and seated on the target's header; and that the chip runs at least 4 times as "
           "fast as the serial clock (a chip on a slower clock than 1 MHz needs a lower --sck-khz).";
}
