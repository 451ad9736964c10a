#include "CliSession.h"

#include "DeviceProgrammer.h"
#include "HexFiles.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"
#include "TerminalProgress.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr const char* kProgram = "quorix-cli";

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* pszFormat, ...)
{
    char szText[512];
    va_list arguments;
    va_start(arguments, pszFormat);
    std::vsnprintf(szText, sizeof szText, pszFormat, arguments);
    va_end(arguments);
    return szText;
}

std::string SignatureText(const std::array<BYTE, 3>& signature)
{
    return Format("%02X %02X %02X", signature[0], signature[1], signature[2]);
}

bool ChangesTheChip(const std::string& strCommand)
{
    return strCommand == "erase" || strCommand == "program" || strCommand == "auto" || strCommand == "lock" ||
           strCommand == "eeprom-write";
}

}  // namespace

// The port, link, device and progress of one run, with the command's file.
class CCliSession::CContext {
public:
    CContext(const CCliSettings& settings, const CableInfo& cable, CTerminalProgress::Mode mode, std::FILE* pErr)
        : m_nDelayBit(settings.nDelayBit),
          m_nDelayByte(settings.nDelayByte),
          m_progress(pErr, mode),
          m_link(m_port, m_nDelayBit, m_nDelayByte),
          m_device(m_link, m_progress)
    {
        m_link.SetCable(cable);
    }

    UINT m_nDelayBit;
    UINT m_nDelayByte;
    CParallelPort m_port;
    CTerminalProgress m_progress;
    CProgrammingLink m_link;
    CDeviceProgrammer m_device;
    CHexImage m_hex;
};

CCliSession::CCliSession(const CCliOptions& options, const CCliSettings& settings, std::FILE* pOut, std::FILE* pErr,
                         CCliCables cables)
    : m_options(options), m_settings(settings), m_cables(std::move(cables)), m_pOut(pOut), m_pErr(pErr)
{
}

void CCliSession::EndProgress()
{
    if (m_pProgress != nullptr)
        m_pProgress->Finish();
}

int CCliSession::Error(int nExit, const std::string& strText)
{
    EndProgress();
    std::fprintf(m_pErr, "%s: %s\n", kProgram, strText.c_str());
    return nExit;
}

int CCliSession::Result(const std::string& strText)
{
    EndProgress();
    if (!m_options.m_bQuiet)
        std::fprintf(m_pOut, "%s\n", strText.c_str());
    return kExitDone;
}

int CCliSession::ListCables()
{
    const auto list = [this](const CableInfo& cable, const char* pszKind) {
        const bool bInUse = cable.strName == m_cables.cable.strName;
        std::fprintf(m_pOut, "%c %-14s %s%s\n", bInUse ? '*' : ' ', cable.strName.c_str(), cable.PinsText().c_str(),
                     pszKind);
    };
    for (const CableInfo& cable : Cables())
        list(cable, &cable == &DefaultCable() ? "  (default)" : "");
    for (const CableInfo& cable : m_cables.custom)
        list(cable, "  (settings)");
    if (FindCable(m_cables.cable.strName) == nullptr &&
        std::none_of(m_cables.custom.begin(), m_cables.custom.end(),
                     [this](const CableInfo& cable) { return cable.strName == m_cables.cable.strName; }))
        list(m_cables.cable, "  (--cable-pins)");
    return kExitDone;
}

int CCliSession::Run()
{
    const std::string& strCommand = m_options.m_strCommand;
    if (strCommand == "cables")
        return ListCables();
    CHexImage hex;
    if (strCommand == "program" || strCommand == "verify" || strCommand == "auto" || strCommand == "eeprom-write") {
        std::string strError;
        if (!LoadHexFile(m_options.m_strArgument, hex, strError))
            return Error(kExitUsage, strError);
        if (strCommand == "eeprom-write" && hex.nLastAddress >= CDeviceProgrammer::kEepromBytes)
            return Error(kExitUsage, Format("%s: data at address %u: the EEPROM has %u bytes (0-%u)",
                                            m_options.m_strArgument.c_str(), hex.nLastAddress,
                                            CDeviceProgrammer::kEepromBytes, CDeviceProgrammer::kEepromBytes - 1));
    }
    if (m_settings.nPort < 1 || m_settings.nPort > 3)
        return Error(kExitPort, "no port chosen: give --port N, or choose Lpt1-Lpt3 in the Quorix window");

    std::unique_ptr<CContext> pContext;
    try {
        pContext = std::make_unique<CContext>(m_settings, m_cables.cable,
                                              CTerminalProgress::ModeFor(m_pErr, m_options.m_bQuiet), m_pErr);
        pContext->m_port.Open(m_settings.nPort);
    } catch (const CParallelException& e) {
        return Error(kExitPort, Format("LPT%d: %s", m_settings.nPort, e.GetErrorMessage().c_str()));
    }
    pContext->m_hex = hex;
    m_pProgress = &pContext->m_progress;
    const int nExit = RunOnDevice(*pContext);
    m_pProgress = nullptr;
    pContext->m_port.Close();
    return nExit;
}

int CCliSession::RunOnDevice(CContext& context)
{
    using Command = int (CCliSession::*)(CContext&);
    static const std::map<std::string, Command> kCommands = {
        {"info", &CCliSession::Info},
        {"erase", &CCliSession::Erase},
        {"blank", &CCliSession::Blank},
        {"program", &CCliSession::Program},
        {"verify", &CCliSession::Verify},
        {"auto", &CCliSession::Auto},
        {"lock", &CCliSession::Lock},
        {"read", &CCliSession::ReadMemory},
        {"eeprom-read", &CCliSession::ReadMemory},
        {"eeprom-write", &CCliSession::WriteEeprom},
    };
    if (ChangesTheChip(m_options.m_strCommand)) {
        const int nExit = CheckSignature(context);
        if (nExit != kExitDone)
            return nExit;
    }
    return (this->*kCommands.at(m_options.m_strCommand))(context);
}

int CCliSession::Failed(CContext& context, const char* pszWhat)
{
    const CDeviceProgrammer& device = context.m_device;
    switch (device.LastFailure()) {
    case CDeviceProgrammer::Failure::NotBlank:
        return Error(kExitCheckFailed,
                     Format("not blank: flash byte 0x%04X reads 0x%02X", device.FailedAddress(), device.FailedRead()));
    case CDeviceProgrammer::Failure::VerifyError:
        return Error(kExitCheckFailed, Format("%s error at 0x%04X: read 0x%02X, expected 0x%02X", pszWhat,
                                              device.FailedAddress(), device.FailedRead(), device.FailedExpected()));
    case CDeviceProgrammer::Failure::NoPort:
        return Error(kExitPort, Format("LPT%d is not open", m_settings.nPort));
    case CDeviceProgrammer::Failure::NotResponding:
    case CDeviceProgrammer::Failure::None:
        break;
    }
    return Error(kExitDevice, Format("device not responding on LPT%d: ", m_settings.nPort) +
                                  NotRespondingReason(context.m_link.LastEnable(), m_cables.cable.strName) +
                                  " A larger --bit slows the clock.");
}

int CCliSession::ReadSignature(CContext& context, std::array<BYTE, 3>& signature)
{
    if (!context.m_device.ReadSignature(signature))
        return Failed(context, "signature");
    return kExitDone;
}

int CCliSession::CheckSignature(CContext& context)
{
    std::array<BYTE, 3> signature{};
    const int nExit = ReadSignature(context, signature);
    if (nExit != kExitDone || signature == CDeviceProgrammer::kExpectedSignature || m_options.m_bForce)
        return nExit;
    return Error(kExitDevice, "signature " + SignatureText(signature) +
                                  " is not the expected 1E 91 01: the chip may be another part, or locked (a chip "
                                  "locked with both lock bits may not show its signature); nothing was changed; "
                                  "--force goes ahead anyway");
}

int CCliSession::Info(CContext& context)
{
    std::array<BYTE, 3> signature{};
    const int nExit = ReadSignature(context, signature);
    if (nExit != kExitDone)
        return nExit;
    // The command's own output: shown even when quiet.
    const bool bExpected = signature == CDeviceProgrammer::kExpectedSignature;
    EndProgress();
    std::fprintf(m_pOut, "Signature %s: %s\n", SignatureText(signature).c_str(),
                 bExpected ? "the expected 1024-word part (2 KB flash, 128 bytes EEPROM)"
                           : "not the expected 1E 91 01");
    return bExpected ? kExitDone : kExitDevice;
}

int CCliSession::Erase(CContext& context)
{
    if (!context.m_device.Erase())
        return Failed(context, "erase");
    return Result("Chip erased (flash and EEPROM).");
}

int CCliSession::Blank(CContext& context)
{
    if (!context.m_device.Blank())
        return Failed(context, "blank check");
    return Result("Flash is blank.");
}

int CCliSession::Program(CContext& context)
{
    if (!context.m_device.Program(context.m_hex.image.data(), context.m_hex.nLastAddress))
        return Failed(context, "program");
    return Result(Format("Programmed %u bytes from %s.", ImageBytes(context), m_options.m_strArgument.c_str()));
}

int CCliSession::Verify(CContext& context)
{
    if (!context.m_device.Verify(context.m_hex.image.data(), context.m_hex.nLastAddress))
        return Failed(context, "verify");
    return Result(Format("Flash matches %s (%u bytes).", m_options.m_strArgument.c_str(), ImageBytes(context)));
}

int CCliSession::Auto(CContext& context)
{
    if (!context.m_device.Auto(context.m_hex.image.data(), context.m_hex.nLastAddress))
        return Failed(context, "verify");
    return Result(Format("Erased, blank checked, programmed and verified %u bytes from %s.", ImageBytes(context),
                         m_options.m_strArgument.c_str()));
}

int CCliSession::Lock(CContext& context)
{
    const bool bMode1 = m_options.m_strArgument == "1";
    if (!(bMode1 ? context.m_device.LockBit1() : context.m_device.LockBit2()))
        return Failed(context, "lock");
    return Result(bMode1 ? "Lock bits written: no further programming."
                         : "Lock bits written: no further programming or reading.");
}

int CCliSession::ReadMemory(CContext& context)
{
    const bool bFlash = m_options.m_strCommand == "read";
    std::array<BYTE, CDeviceProgrammer::kFlashBytes> memory{};
    const UINT nCount = bFlash ? CDeviceProgrammer::kFlashBytes : CDeviceProgrammer::kEepromBytes;
    if (!(bFlash ? context.m_device.ReadFlash(memory.data(), nCount)
                 : context.m_device.ReadEeprom(memory.data(), nCount)))
        return Failed(context, "read");
    std::string strError;
    if (!SaveHexFile(m_options.m_strArgument, std::span<const BYTE>(memory.data(), nCount), strError))
        return Error(kExitUsage, strError);
    return Result(
        Format("Read %u bytes of %s into %s.", nCount, bFlash ? "flash" : "EEPROM", m_options.m_strArgument.c_str()));
}

int CCliSession::WriteEeprom(CContext& context)
{
    const CHexImage& hex = context.m_hex;
    if (!context.m_device.WriteEeprom(hex.image.data(), hex.stored.data(), CDeviceProgrammer::kEepromBytes))
        return Failed(context, "EEPROM verify");
    const auto nWritten = std::count(hex.stored.begin(), hex.stored.begin() + CDeviceProgrammer::kEepromBytes, true);
    return Result(Format("Wrote and verified %ld EEPROM bytes from %s.", static_cast<long>(nWritten),
                         m_options.m_strArgument.c_str()));
}

UINT CCliSession::ImageBytes(const CContext& context) { return (context.m_hex.nLastAddress / 2 + 1) * 2; }
