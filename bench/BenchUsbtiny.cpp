// Measures the terminal tool's work through a simulated USBtinyISP at its
// default SCK period (5 us), on the virtual clock at the modelled cost of a
// request (its SPI bits and 8-byte packets, in whole 1 ms frames). Reports;
// asserts nothing.
//
// Auto (erase, blank check of the image's pages, program, verify: one
// session) of a random image filling the flash of the ATtiny2313 (2 KB) and
// the ATmega328P (32 KB), in requests and in time, each against the least
// the protocol allows for the same work. The least requests: POWERUP,
// Programming Enable, the three signature bytes, the erase, per page its
// FLASH_WRITE blocks of at most 128 bytes and one 4C, FLASH_READ blocks of
// 128 bytes for the blank check and for the verify, and POWERDOWN: every
// wait timed, none polled. The least time: each of those requests in whole
// frames of its own SPI bits and packets, the 20 ms power-up wait with the
// session's 10 % margin, and the chip's own erase and page write times.
//
// Then the two choices the programmer leaves to the core, measured both
// ways: EEPROM written whole and read back, by the core's instructions (page
// loads, or byte writes where the part has no EEPROM pages, each polled) and
// by EEPROM_WRITE blocks with the firmware's polling; and the AT90S2313's
// byte-mode flash, by the core's instructions and by FLASH_WRITE with
// polling. The firmware's way is sent straight to the simulated unit.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedMachine.h"
#include "SimulatedUsbtiny.h"
#include "TargetDevice.h"
#include "usbtiny/UsbtinyProgrammer.h"

#include <cstdio>
#include <random>

using simulator::SimulatedUsbtiny;

namespace {

constexpr std::uint64_t kFrameUs = 1000;
constexpr std::uint64_t kPeriodUs = CUsbtinyProgrammer::kDefaultPeriodUs;
// A bit: the period, and the firmware's port work in each half of it.
constexpr std::uint64_t kPortWorkNs = 417;
constexpr std::uint64_t kBitNs = kPeriodUs * 1000 + 2 * kPortWorkNs;
constexpr std::uint64_t kBitsPerByte = 32;
constexpr std::uint64_t kPacketUs = 100;
constexpr std::uint64_t kMostBlock = CUsbtinyProgrammer::kMostBlockBytes;
constexpr BYTE kIn = 0xC0;
constexpr BYTE kOut = 0x40;

// A request moving nBytes, each one instruction: whole frames, at least one.
std::uint64_t RequestUs(std::uint64_t nInstructions, std::uint64_t nBytes)
{
    const std::uint64_t nWorkUs = nInstructions * kBitsPerByte * kBitNs / 1000 + (nBytes + 7) / 8 * kPacketUs;
    return kFrameUs * std::max<std::uint64_t>(1, (nWorkUs + kFrameUs - 1) / kFrameUs);
}

double Percent(double dValue, double dLeast) { return 100.0 * (dValue - dLeast) / dLeast; }

CMemoryImage RandomImage(UINT nBytes)
{
    std::mt19937 random(7);
    CMemoryImage image;
    for (UINT n = 0; n < nBytes; ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));
    return image;
}

// The only USBtinyISP plugged in, as the session's programmer.
std::unique_ptr<CConnection> OpenTheUnit()
{
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Usbtiny;
    choice.strPort = "usb";
    return OpenProgrammer(choice);
}

// A simulated PC with one USBtinyISP, a chip of the part on its header.
class CUnit {
public:
    explicit CUnit(const PartInfo& part)
        : m_device([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName(part.pszName)),
          m_unit(m_machine, m_device)
    {
        platform::InstallMachine(&m_machine);
        m_nAddress = m_machine.UsbPorts().Plug(m_unit);
    }
    ~CUnit() { platform::InstallMachine(nullptr); }
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // One request straight to the unit; the bytes that came or went.
    int Request(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data = {}, bool bOut = false)
    {
        if (!m_pRaw) {
            platform::UsbError error = platform::UsbError::None;
            m_pRaw = m_machine.UsbPorts().Open(platform::SimulatedUsbBus::kBus, m_nAddress, error);
        }
        int nDone = 0;
        m_pRaw->Control(bOut ? kOut : kIn, byRequest, wValue, wIndex, data, 5000, nDone);
        return nDone;
    }

    // POWERUP with RESET low, the wait, Programming Enable: true when the
    // chip answered it.
    bool Enable()
    {
        Request(SimulatedUsbtiny::PowerUp, kPeriodUs, 0);
        m_machine.Sleep(kResetWaitUs * 110 / 100 / 1000);
        std::array<BYTE, 4> answer{};
        Request(SimulatedUsbtiny::Spi, 0x53AC, 0, answer);
        return answer[2] == 0x53;
    }

    // The firmware's block writes of the whole image from address 0, each
    // byte polled for nTimeoutUs against the part's busy values.
    void WriteBlocks(BYTE byRequest, const CMemoryImage& image, std::uint32_t nTimeoutUs,
                     const std::array<BYTE, 2>& busyReads)
    {
        Request(SimulatedUsbtiny::PollBytes, static_cast<WORD>(busyReads[0] | busyReads[1] << 8), 0);
        std::vector<BYTE> bytes = image.bytes;
        for (std::size_t nOffset = 0; nOffset < bytes.size(); nOffset += kMostBlock) {
            const std::size_t nCount = std::min<std::size_t>(kMostBlock, bytes.size() - nOffset);
            Request(byRequest, static_cast<WORD>(nTimeoutUs), static_cast<WORD>(nOffset),
                    std::span<BYTE>(bytes).subspan(nOffset, nCount), true);
        }
    }

    // The EEPROM read back by EEPROM_READ blocks.
    std::vector<BYTE> ReadEeprom(UINT nBytes)
    {
        std::vector<BYTE> bytes(nBytes);
        for (std::size_t nOffset = 0; nOffset < bytes.size(); nOffset += kMostBlock) {
            const std::size_t nCount = std::min<std::size_t>(kMostBlock, bytes.size() - nOffset);
            Request(SimulatedUsbtiny::EepromRead, 0, static_cast<WORD>(nOffset),
                    std::span<BYTE>(bytes).subspan(nOffset, nCount));
        }
        return bytes;
    }

    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
    SimulatedUsbtiny m_unit;
    int m_nAddress = 0;
    std::unique_ptr<platform::UsbDevice> m_pRaw;
};

void MeasureAuto(const char* pszPart)
{
    const PartInfo& part = *FindPartByName(pszPart);
    CUnit unit(part);
    std::unique_ptr<CConnection> pConnection = OpenTheUnit();
    const CMemoryImage image = RandomImage(part.FlashBytes());
    CQuietSink sink;
    const std::uint64_t nStart = unit.m_machine.Microseconds();
    bool bOk = false;
    {
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        bOk = session.Start() == CChipSession::Outcome::Ready && operations.Erase() && operations.Blank(&image) &&
              operations.ProgramFlash(image) && operations.VerifyFlash(image);
    }
    const std::uint64_t nUs = unit.m_machine.Microseconds() - nStart;
    const int nRequests = unit.m_machine.UsbPorts().Transfers(unit.m_nAddress);

    const std::uint64_t nBytes = part.FlashBytes();
    const std::uint64_t nPageBytes = 2ULL * part.nFlashPageWords;
    const std::uint64_t nPages = nBytes / nPageBytes;
    const std::uint64_t nLoads = (nPageBytes + kMostBlock - 1) / kMostBlock;
    const std::uint64_t nReads = (nBytes + kMostBlock - 1) / kMostBlock;
    const std::uint64_t nLeast = 1 + 1 + 3 + 1 + nPages * (nLoads + 1) + 2 * nReads + 1;
    const std::uint64_t nLeastUs =
        RequestUs(0, 0) + kResetWaitUs * 110 / 100 + 5 * RequestUs(1, 4) + part.nEraseWaitUs +
        nPages * (nLoads * RequestUs(nPageBytes / nLoads, nPageBytes / nLoads) + RequestUs(1, 4) + part.nFlashWaitUs) +
        2 * nReads * RequestUs(kMostBlock, kMostBlock) + RequestUs(0, 0);
    std::printf("%-11s %6llu B  %s  requests %5d (least %5llu, +%5.1f%%)  time %7.3f s (least %7.3f s, +%4.1f%%)\n",
                pszPart, static_cast<unsigned long long>(nBytes), bOk ? "ok  " : "FAIL", nRequests,
                static_cast<unsigned long long>(nLeast), Percent(nRequests, static_cast<double>(nLeast)),
                static_cast<double>(nUs) / 1e6, static_cast<double>(nLeastUs) / 1e6,
                Percent(static_cast<double>(nUs), static_cast<double>(nLeastUs)));
}

struct CCost {
    bool bOk = false;
    int nRequests = 0;
    std::uint64_t nUs = 0;
};

void PrintCosts(const char* pszWhat, const CCost& core, const CCost& firmware)
{
    std::printf("%-34s core %s %5d requests %7.3f s   firmware %s %5d requests %7.3f s\n", pszWhat,
                core.bOk ? "ok  " : "FAIL", core.nRequests, static_cast<double>(core.nUs) / 1e6,
                firmware.bOk ? "ok  " : "FAIL", firmware.nRequests, static_cast<double>(firmware.nUs) / 1e6);
}

// From a started session on, the requests and the time of work().
template <typename Work>
CCost Cost(CUnit& unit, Work work)
{
    const int nRequests = unit.m_machine.UsbPorts().Transfers(unit.m_nAddress);
    const std::uint64_t nStart = unit.m_machine.Microseconds();
    CCost cost;
    cost.bOk = work();
    cost.nRequests = unit.m_machine.UsbPorts().Transfers(unit.m_nAddress) - nRequests;
    cost.nUs = unit.m_machine.Microseconds() - nStart;
    return cost;
}

void MeasureEeprom(const char* pszPart)
{
    const PartInfo& part = *FindPartByName(pszPart);
    const CMemoryImage image = RandomImage(part.nEepromBytes);
    CCost core;
    {
        CUnit unit(part);
        std::unique_ptr<CConnection> pConnection = OpenTheUnit();
        CQuietSink sink;
        CChipSession session(pConnection->Programmer(), sink);
        if (session.Start() == CChipSession::Outcome::Ready) {
            CChipOperations operations(session, sink);
            core = Cost(unit, [&] { return operations.WriteEeprom(image); });
        }
    }
    CCost firmware;
    {
        CUnit unit(part);
        if (unit.Enable()) {
            firmware = Cost(unit, [&] {
                unit.WriteBlocks(SimulatedUsbtiny::EepromWrite, image, part.nEepromWaitUs * 110 / 100,
                                 part.eepromBusyReads);
                return unit.ReadEeprom(part.nEepromBytes) == image.bytes;
            });
        }
    }
    const std::string strWhat =
        std::string(pszPart) + " EEPROM " + std::to_string(part.nEepromBytes) + " B" +
        (part.nEepromPageBytes != 0 ? " (" + std::to_string(part.nEepromPageBytes) + " B pages)" : " (bytes)");
    PrintCosts(strWhat.c_str(), core, firmware);
}

void MeasureByteModeFlash(const char* pszPart)
{
    const PartInfo& part = *FindPartByName(pszPart);
    const CMemoryImage image = RandomImage(part.FlashBytes());
    CCost core;
    {
        CUnit unit(part);
        std::unique_ptr<CConnection> pConnection = OpenTheUnit();
        CQuietSink sink;
        CChipSession session(pConnection->Programmer(), sink);
        if (session.Start() == CChipSession::Outcome::Ready) {
            CChipOperations operations(session, sink);
            core = Cost(unit, [&] { return operations.ProgramFlash(image) && unit.m_device.Flash() == image.bytes; });
        }
    }
    CCost firmware;
    {
        CUnit unit(part);
        if (unit.Enable()) {
            firmware = Cost(unit, [&] {
                unit.WriteBlocks(SimulatedUsbtiny::FlashWrite, image, part.nFlashWaitUs * 110 / 100,
                                 part.flashBusyReads);
                return unit.m_device.Flash() == image.bytes;
            });
        }
    }
    const std::string strWhat = std::string(pszPart) + " flash " + std::to_string(part.FlashBytes()) + " B (bytes)";
    PrintCosts(strWhat.c_str(), core, firmware);
}

}  // namespace

int main()
{
    std::printf("Auto through a simulated USBtinyISP at period %llu us, a full random image:\n",
                static_cast<unsigned long long>(kPeriodUs));
    MeasureAuto("ATtiny2313");
    MeasureAuto("ATmega328P");
    std::printf("\nWritten whole and read back: the core's instructions against the firmware's block writes:\n");
    for (const char* pszPart : {"ATtiny2313", "ATmega328P", "ATmega2560", "ATmega8A", "AT90S2313"})
        MeasureEeprom(pszPart);
    std::printf("\nWritten whole, not read back:\n");
    MeasureByteModeFlash("AT90S2313");
    return 0;
}
