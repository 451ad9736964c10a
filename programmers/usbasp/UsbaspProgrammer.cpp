#include "UsbaspProgrammer.h"

#include "Machine.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using platform::UsbError;

// The USB request type byte: bit 7 is the direction, set for data towards the host, and 0x40 marks
// a vendor request to the device itself.
constexpr BYTE kRequestIn = 0xC0;
constexpr BYTE kRequestOut = 0x40;

enum Request : BYTE {
    kConnect = 1,
    kDisconnect = 2,
    kTransmit = 3,
    kReadFlash = 4,
    kEnableProg = 5,
    kWriteFlash = 6,
    kReadEeprom = 7,
    kSetLongAddress = 9,
    kSetIspSck = 10,
};

// Flags for WritePage's first and last piece of a page; a page that fits one piece carries both.
constexpr BYTE kFirst = 0x01;
constexpr BYTE kLast = 0x02;

// SETISPSCK's options 1 to 12 by their rate; the firmware's default, and
// what firmware without the request always runs at.
constexpr std::array<std::uint32_t, 13> kOptionHz = {0,     500,   1000,   2000,   4000,   8000,   16000,
                                                     32000, 93750, 187500, 375000, 750000, 1500000};
constexpr std::uint32_t kFirmwareDefaultHz = 375000;
// What the stick clocks at with its slow-clock jumper closed.
constexpr std::uint32_t kSlowJumperHz = 8000;

// Beyond the SCK's own time, what a request may take: the bus, a page
// write's wait, a slow host.
constexpr unsigned kTimeoutMarginMs = 2000;

// The fastest rate not above nHz: 200000 gives option 9, 187500 Hz. The search starts at option 1,
// so a limit under 500 Hz still gives 500 Hz, and option 0, whose table rate of 0 would break the
// division in TimeoutMs, is never returned.
BYTE OptionFor(std::uint32_t nHz)
{
    std::size_t nOption = 1;
    for (std::size_t n = 1; n < kOptionHz.size(); ++n) {
        if (kOptionHz[n] <= nHz && kOptionHz[n] > kOptionHz[nOption])
            nOption = n;
    }
    return static_cast<BYTE>(nOption);
}

// Cut, not rounded, to a tenth: 187500 gives "187.5 kHz", 93750 gives "93.7 kHz" and 375000 gives
// "375 kHz".
std::string KHz(std::uint32_t nHz)
{
    const std::uint32_t nTenths = nHz / 100;
    return std::to_string(nTenths / 10) + (nTenths % 10 != 0 ? "." + std::to_string(nTenths % 10) : "") + " kHz";
}

}  // namespace

CUsbaspProgrammer::CUsbaspProgrammer(std::unique_ptr<platform::UsbDevice> pDevice, std::string strWhere)
    : m_pDevice(std::move(pDevice)), m_strWhere(std::move(strWhere)), m_bySckOption(OptionFor(kDefaultSckHz))
{
}

unsigned CUsbaspProgrammer::TimeoutMs(std::size_t nBytes) const
{
    // Each byte is a four-byte instruction: 32 SCK periods.
    return kTimeoutMarginMs + static_cast<unsigned>(std::uint64_t{nBytes} * 32 * 1000 / SckHz());
}

// A transfer that ends early is no error here: the count is returned, and a caller that needs all
// its bytes must compare it.
int CUsbaspProgrammer::Request(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, bool bOut)
{
    int nDone = 0;
    const UsbError error = m_pDevice->Control(bOut ? kRequestOut : kRequestIn, byRequest, wValue, wIndex, data,
                                              TimeoutMs(data.size()), nDone);
    switch (error) {
    case UsbError::None:
        return nDone;
    case UsbError::NoDevice:
        throw CProgrammerError("the USBasp (" + m_strWhere + ") is gone: it was unplugged or lost its USB connection");
    case UsbError::Timeout:
        throw CProgrammerError("the USBasp (" + m_strWhere + ") stopped answering: unplug it and plug it in again");
    case UsbError::Pipe:
        throw CProgrammerError("the USBasp (" + m_strWhere + ") refused request " + std::to_string(byRequest) +
                               ": its firmware does not know it");
    case UsbError::AccessDenied:
    case UsbError::Other:
        break;
    }
    throw CProgrammerError("the USBasp (" + m_strWhere + "): " + platform::UsbErrorName(error));
}

void CUsbaspProgrammer::ConnectLines()
{
    if (!m_bOldFirmware) {
        BYTE byAnswer[1] = {0xFF};
        int nDone = 0;
        const UsbError error =
            m_pDevice->Control(kRequestIn, kSetIspSck, m_bySckOption, 0, byAnswer, TimeoutMs(0), nDone);
        // Firmware from before 2009 does not know the request: it stalls
        // it, or answers it with no data at all.
        if (error == UsbError::Pipe || (error == UsbError::None && nDone == 0))
            m_bOldFirmware = true;
        else if (error != UsbError::None)
            Request(kSetIspSck, m_bySckOption, 0, byAnswer);
    }
    Request(kConnect, 0, 0, {});
    m_bEnabled = false;
    m_bTimeNextTransmit = true;
    m_bLongAddress = false;
}

CProgrammer::EnableResult CUsbaspProgrammer::EnableProgramming()
{
    BYTE byAnswer[1] = {1};
    const int nDone = Request(kEnableProg, 0, 0, byAnswer);
    m_bEnabled = nDone == 1 && byAnswer[0] == 0;
    return m_bEnabled ? EnableResult::Echoed : EnableResult::NoEcho;
}

CProgrammer::EnableResult CUsbaspProgrammer::Connect(std::uint64_t nResetWaitUs)
{
    // Kept for Enable, which resets the chip again and has to wait as long.
    m_nResetWaitUs = nResetWaitUs;
    ConnectLines();
    platform::WaitMicroseconds(nResetWaitUs);
    return EnableProgramming();
}

CProgrammer::EnableResult CUsbaspProgrammer::Enable()
{
    // The clock is taken at CONNECT, which resets the chip again.
    ConnectLines();
    platform::WaitMicroseconds(m_nResetWaitUs);
    return EnableProgramming();
}

void CUsbaspProgrammer::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    std::array<BYTE, 4> answer{};
    platform::Machine& machine = platform::CurrentMachine();
    const std::uint64_t nStartUs = machine.Microseconds();
    if (Request(kTransmit, static_cast<WORD>(byOut[0] | byOut[1] << 8), static_cast<WORD>(byOut[2] | byOut[3] << 8),
                answer) != 4)
        throw CProgrammerError("the USBasp (" + m_strWhere + ") answered an instruction only in part");
    std::copy(answer.begin(), answer.end(), byIn);
    if (m_bTimeNextTransmit) {
        m_bTimeNextTransmit = false;
        NoteSlowJumper(machine.Microseconds() - nStartUs);
    }
}

void CUsbaspProgrammer::NoteSlowJumper(std::uint64_t nTookUs)
{
    // An instruction's 32 clocks at the rate set take a fraction of the
    // one bus frame every request costs; a stick whose slow-clock jumper is
    // closed clocks at its own few kHz whatever is asked, and one
    // instruction then takes several frames.
    constexpr std::uint64_t kFrameUs = 1000;
    const std::uint64_t nBitsUs = std::uint64_t{32} * 1000000 / std::max<std::uint32_t>(SckHz(), 1);
    if (m_bSlowJumper || nTookUs <= 2 * kFrameUs + 4 * nBitsUs)
        return;
    m_bSlowJumper = true;
}

std::string CUsbaspProgrammer::ClockNote() const
{
    if (!m_bSlowJumper)
        return {};
    return "the USBasp (" + m_strWhere + ") clocks the chip at about " + KHz(kSlowJumperHz) +
           " whatever is asked: its slow-clock jumper is closed. Open it for a faster clock (a chip on a 1 MHz clock "
           "takes 187.5 kHz).";
}

void CUsbaspProgrammer::Disconnect()
{
    m_bEnabled = false;
    try {
        Request(kDisconnect, 0, 0, {});
    } catch (const CProgrammerError&) {
        // A stick that is gone has released the chip with itself.
    }
}

std::uint32_t CUsbaspProgrammer::SetSckLimit(std::uint32_t nHz)
{
    const BYTE byOption = OptionFor(nHz);
    const bool bChanged = byOption != m_bySckOption;
    m_bySckOption = byOption;
    // The stick takes a new clock at CONNECT only: with the chip enabled
    // already, it connects again at the new rate and enables it there.
    if (bChanged && m_bEnabled && !m_bOldFirmware && !m_bSlowJumper) {
        ConnectLines();
        platform::WaitMicroseconds(m_nResetWaitUs);
        EnableProgramming();
    }
    return SckHz();
}

std::uint32_t CUsbaspProgrammer::SckHz() const
{
    if (m_bSlowJumper)
        return kSlowJumperHz;
    return m_bOldFirmware ? kFirmwareDefaultHz : kOptionHz[m_bySckOption];
}

void CUsbaspProgrammer::SetAddress(UINT nAddress, WORD& wValue)
{
    // The low 16 bits go out either way. Address 0x12345 gives wValue 0x2345 and a long address
    // request with 0x2345 and 0x0001. After that, addresses below 64 KB need the request too, or
    // the firmware would go on using the earlier long address.
    wValue = static_cast<WORD>(nAddress);
    if (nAddress <= 0xFFFF && !m_bLongAddress)
        return;
    // Once given, the long address stands for every request until CONNECT.
    m_bLongAddress = true;
    Request(kSetLongAddress, static_cast<WORD>(nAddress), static_cast<WORD>(nAddress >> 16), {});
}

bool CUsbaspProgrammer::ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data)
{
    // As few requests as the limit allows, of even length: no short
    // request at the end that costs a frame of its own for a few bytes.
    const std::size_t nRequests = (data.size() + kBlockBytes - 1) / kBlockBytes;
    // 256 bytes become two requests of 128, not 254 and 2. Empty data makes no request, and the
    // test keeps it from dividing by zero.
    const std::size_t nLength = nRequests == 0 ? 0 : (data.size() + nRequests - 1) / nRequests;
    for (std::size_t nOffset = 0; nOffset < data.size(); nOffset += nLength) {
        const std::span<BYTE> block = data.subspan(nOffset, std::min(nLength, data.size() - nOffset));
        WORD wValue = 0;
        SetAddress(nAddress + static_cast<UINT>(nOffset), wValue);
        // A short block must throw: the rest of the caller's buffer would otherwise pass for the
        // chip's contents.
        if (Request(memory == Memory::Flash ? kReadFlash : kReadEeprom, wValue, 0, block) !=
            static_cast<int>(block.size()))
            throw CProgrammerError("the USBasp (" + m_strWhere + ") sent a block only in part");
    }
    return true;
}

bool CUsbaspProgrammer::WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    if (memory != Memory::Flash)
        return false;
    const auto nPageBytes = static_cast<UINT>(page.size());
    for (UINT nOffset = 0; nOffset < nPageBytes; nOffset += kBlockBytes) {
        const UINT nCount = std::min(kBlockBytes, nPageBytes - nOffset);
        const BYTE byFlags =
            static_cast<BYTE>((nOffset == 0 ? kFirst : 0) | (nOffset + nCount == nPageBytes ? kLast : 0));
        // The page size's bits 8-11 share the high byte with the flags.
        const auto wIndex = static_cast<WORD>((nPageBytes & 0xFF) | ((byFlags | ((nPageBytes >> 8) << 4)) << 8));
        WORD wValue = 0;
        SetAddress(nAddress + nOffset, wValue);
        // Copied because Request takes a writable span, which its reads need.
        std::vector<BYTE> block(page.begin() + nOffset, page.begin() + nOffset + nCount);
        Request(kWriteFlash, wValue, wIndex, block, true);
    }
    return true;
}

std::string CUsbaspProgrammer::NotRespondingReason(EnableResult /*result*/) const
{
    // Known only once ConnectLines has tried to set the clock, so this text fits after a connect
    // attempt.
    if (m_bOldFirmware)
        return "the USBasp (" + m_strWhere +
               ") answers, but no chip answered Programming Enable. Its firmware is from before 2009 and cannot set "
               "its clock (it stalls SETISPSCK): it runs at 375 kHz, too fast for a chip on a 1 MHz clock, as new "
               "ones are. Close its slow-clock jumper, or update its firmware. Check also that the target has power "
               "and that the ISP plug is the right way round.";
    return "the USBasp (" + m_strWhere + ") answers, but no chip answered Programming Enable at " + KHz(SckHz()) +
           ". Check that the target has power: most USBasp boards power it only with their power jumper set, "
           "otherwise it needs its own supply; that the ISP plug is the right way round (pin 1, the marked wire, "
           "to pin 1); and that the chip runs at least 4 times as fast as the serial clock (a chip on a slower "
           "clock than 1 MHz needs a lower --sck-khz).";
}
