/*
 * Joins packet transfers on the USB bus to a firmware model that takes whole commands. Packets
 * from the host are gathered into one command until a short one ends it; the firmware then answers
 * within that same call, and its answer is cut into packets that queue until the host reads them
 * one at a time. Neither claiming the interface nor a control request touches the unfinished
 * command or the queued answers.
 */
#include "SimulatedAvrispMk2.h"

#include <array>

namespace simulator {

namespace {

using platform::UsbError;

constexpr BYTE kOutEndpoint = 0x02;
constexpr BYTE kInEndpoint = 0x82;
constexpr std::size_t kPacketBytes = platform::SimulatedUsbBus::kPacketBytes;

// SCK_DURATION 0 to 163 on the mkII, in Hz (AVR069): 0-6 its SPI
// hardware, the rest a software loop.
constexpr std::array<std::uint32_t, 164> kDurationHz = {
    8000000, 4000000, 2000000, 1000000, 500000, 250000, 125000, 96386, 89888, 84211, 79208, 74767, 70797, 67227, 64000,
    61069,   58395,   55945,   51613,   49690,  47905,  46243,  43244, 41885, 39409, 38278, 36200, 34335, 32654, 31129,
    29740,   28470,   27304,   25724,   24768,  23461,  22285,  21221, 20254, 19371, 18562, 17583, 16914, 16097, 15356,
    14520,   13914,   13224,   12599,   12031,  11511,  10944,  10431, 9963,  9468,  9081,  8612,  8239,  7851,  7498,
    7137,    6809,    6478,    6178,    5879,   5607,   5359,   5093,  4870,  4633,  4418,  4209,  4019,  3823,  3645,
    3474,    3310,    3161,    3011,    2869,   2734,   2611,   2484,  2369,  2257,  2152,  2052,  1956,  1866,  1779,
    1695,    1615,    1539,    1468,    1398,   1333,   1271,   1212,  1155,  1101,  1049,  1000,  953,   909,   866,
    826,     787,     750,     715,     682,    650,    619,    590,   563,   536,   511,   487,   465,   443,   422,
    402,     384,     366,     349,     332,    317,    302,    288,   274,   261,   249,   238,   226,   216,   206,
    196,     187,     178,     170,     162,    154,    147,    140,   134,   128,   122,   116,   111,   105,   100,
    95,      91,      87,      83,      79,     75,     72,     68,    65,    62,    59,    56,    54,    51};

Stk500v2FirmwareInfo Mk2Firmware()
{
    Stk500v2FirmwareInfo info;
    info.strSignOn = "AVRISP_MK2";
    info.byHardware = 1;
    info.bySoftwareMajor = 1;
    info.bySoftwareMinor = 13;
    info.sckHz = &SimulatedAvrispMk2::SckHzOf;
    // What a unit keeps from its last user is anyone's guess: a fast one.
    info.byInitialDuration = 1;
    info.bMeasuresTarget = true;
    return info;
}

}  // namespace

SimulatedAvrispMk2::SimulatedAvrispMk2(platform::Machine& machine, ChipPins& chip, std::string strSerial)
    : m_strSerial(std::move(strSerial)), m_firmware(machine, chip, Mk2Firmware())
{
}

// The value is the index: 1 gives 4000000 Hz, 7 gives 96386, and 200 is held to the last index,
// 163, which gives 51.
std::uint32_t SimulatedAvrispMk2::SckHzOf(BYTE byDuration)
{
    // Past the table the software loop is slower still: its last rate.
    return kDurationHz[std::min<std::size_t>(byDuration, kDurationHz.size() - 1)];
}

platform::UsbDeviceInfo SimulatedAvrispMk2::Identity() const
{
    return {0x03EB, 0x2104, 0, 0, "ATMEL", "AVRISP mkII", m_strSerial, UsbError::None};
}

UsbError SimulatedAvrispMk2::Control(BYTE /*byRequestType*/, BYTE /*byRequest*/, WORD /*wValue*/, WORD /*wIndex*/,
                                     std::span<BYTE> /*data*/, int& nDone)
{
    // No vendor requests: everything goes through the bulk endpoints.
    nDone = 0;
    return UsbError::Pipe;
}

// Keeps no record of the claim, so the bulk methods work the same with or without one.
UsbError SimulatedAvrispMk2::Claim(int nConfiguration, int nInterface)
{
    return nConfiguration == 1 && nInterface == 0 ? UsbError::None : UsbError::Other;
}

UsbError SimulatedAvrispMk2::BulkOut(BYTE byEndpoint, std::span<const BYTE> packet)
{
    if (byEndpoint != kOutEndpoint)
        return UsbError::Pipe;
    m_command.insert(m_command.end(), packet.begin(), packet.end());
    // A full packet leaves the command open: one of 128 bytes is answered only once the empty
    // packet after it arrives.
    if (packet.size() == kPacketBytes)
        return UsbError::None;
    // A short packet: the command is whole.
    const std::vector<BYTE> answer = m_firmware.Answer(m_command);
    // Without this the next command would be appended to the one just answered.
    m_command.clear();
    // An answer of 150 bytes becomes packets of 64, 64 and 22; the min keeps the last from running
    // past the end. An empty answer queues nothing.
    for (std::size_t nOffset = 0; nOffset < answer.size(); nOffset += kPacketBytes)
        m_answer.emplace_back(answer.begin() + static_cast<long>(nOffset),
                              answer.begin() + static_cast<long>(std::min(answer.size(), nOffset + kPacketBytes)));
    if (!answer.empty() && answer.size() % kPacketBytes == 0)
        m_answer.emplace_back();
    return UsbError::None;
}

// Hands over the oldest packet, one a call. The closing zero-length packet comes back as true with
// an empty vector, so a caller must tell "nothing waiting" by the result and not by the size.
bool SimulatedAvrispMk2::BulkIn(BYTE byEndpoint, std::vector<BYTE>& packet)
{
    if (byEndpoint != kInEndpoint || m_answer.empty())
        return false;
    packet = std::move(m_answer.front());
    m_answer.pop_front();
    return true;
}

}  // namespace simulator
