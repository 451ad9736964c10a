#include "CliSession.h"

#include "DeviceProgrammer.h"
#include "HexFiles.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"
#include "TerminalProgress.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <memory>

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
    CContext(const CCliSettings& settings, CTerminalProgress::Mode mode, std::FILE* pErr)
        : m_nDelayBit(settings.nDelayBit),
          m_nDelayByte(settings.nDelayByte),
          m_progress(pErr, mode),
          m_link(m_port, m_nDelayBit, m_nDelayByte),
          m_device(m_link, m_progress)
    {
    }

    UINT m_nDelayBit;
    UINT m_nDelayByte;
    CParallelPort m_port;
    CTerminalProgress m_progress;
    CProgrammingLink m_link;
    CDeviceProgrammer m_device;
    CHexImage m_hex;
};

CCliSession::CCliSession(const CCliOptions& options, const CCliSettings& settings, std::FILE* pOut, std::FILE* pErr)
    : m_options(options), m_settings(settings), m_pOut(pOut), m_pErr(pErr)
{
}

int CCliSession::Error(int nExit, const std::string& strText)
{
    std::fprintf(m_pErr, "%s: %s\n", kProgram, strText.c_str());
    return nExit;
}

void CCliSession::Result(const std::string& strText)
{
    if (!m_options.m_bQuiet)
        std::fprintf(m_pOut, "%s\n", strText.c_str());
}

int CCliSession::Run()
{
    const std::string& strCommand = m_options.m_strCommand;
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
        pContext =
            std::make_unique<CContext>(m_settings, CTerminalProgress::ModeFor(m_pErr, m_options.m_bQuiet), m_pErr);
        pContext->m_port.Open(m_settings.nPort);
    } catch (const CParallelException& e) {
        return Error(kExitPort, Format("LPT%d: %s", m_settings.nPort, e.GetErrorMessage().c_str()));
    }
    pContext->m_hex = hex;
    const int nExit = RunOnDevice(*pContext);
    pContext->m_port.Close();
    return nExit;
}

int CCliSession::RunOnDevice(CContext& context)
{
    CDeviceProgrammer& device = context.m_device;
    CTerminalProgress& progress = context.m_progress;
    const std::string& strCommand = m_options.m_strCommand;
    const std::string& strFile = m_options.m_strArgument;
    const CHexImage& hex = context.m_hex;

    // Every failure of an operation comes here: its one line and status.
    auto failed = [&](const char* pszWhat) {
        progress.Finish();
        switch (device.LastFailure()) {
        case CDeviceProgrammer::Failure::NotBlank:
            return Error(kExitCheckFailed, Format("not blank: flash byte 0x%04X reads 0x%02X", device.FailedAddress(),
                                                  device.FailedRead()));
        case CDeviceProgrammer::Failure::VerifyError:
            return Error(kExitCheckFailed,
                         Format("%s error at 0x%04X: read 0x%02X, expected 0x%02X", pszWhat, device.FailedAddress(),
                                device.FailedRead(), device.FailedExpected()));
        case CDeviceProgrammer::Failure::NoPort:
            return Error(kExitPort, Format("LPT%d is not open", m_settings.nPort));
        case CDeviceProgrammer::Failure::NotResponding:
        case CDeviceProgrammer::Failure::None:
            break;
        }
        return Error(kExitDevice, Format("device not responding on LPT%d: check the cable, the chip's power and its "
                                         "clock, or try a larger --bit",
                                         m_settings.nPort));
    };

    std::array<BYTE, 3> signature{};
    if (strCommand == "info" || ChangesTheChip(strCommand)) {
        if (!device.ReadSignature(signature))
            return failed("signature");
        progress.Finish();
        const bool bExpected = signature == CDeviceProgrammer::kExpectedSignature;
        if (strCommand == "info") {
            std::fprintf(m_pOut, "Signature %s: %s\n", SignatureText(signature).c_str(),
                         bExpected ? "the expected 1024-word part (2 KB flash, 128 bytes EEPROM)"
                                   : "not the expected 1E 91 01");
            return bExpected ? kExitDone : kExitDevice;
        }
        if (!bExpected && !m_options.m_bForce)
            return Error(kExitDevice, "signature " + SignatureText(signature) +
                                          " is not the expected 1E 91 01: the chip may be another part, or locked "
                                          "(a chip locked with both lock bits may not show its signature); nothing "
                                          "was changed; --force goes ahead anyway");
    }

    const UINT nImageBytes = (hex.nLastAddress / 2 + 1) * 2;
    if (strCommand == "erase") {
        if (!device.Erase())
            return failed("erase");
        progress.Finish();
        Result("Chip erased (flash and EEPROM).");
    } else if (strCommand == "blank") {
        if (!device.Blank())
            return failed("blank check");
        progress.Finish();
        Result("Flash is blank.");
    } else if (strCommand == "program") {
        if (!device.Program(hex.image.data(), hex.nLastAddress))
            return failed("program");
        progress.Finish();
        Result(Format("Programmed %u bytes from %s.", nImageBytes, strFile.c_str()));
    } else if (strCommand == "verify") {
        if (!device.Verify(hex.image.data(), hex.nLastAddress))
            return failed("verify");
        progress.Finish();
        Result(Format("Flash matches %s (%u bytes).", strFile.c_str(), nImageBytes));
    } else if (strCommand == "auto") {
        if (!device.Auto(hex.image.data(), hex.nLastAddress))
            return failed("verify");
        progress.Finish();
        Result(
            Format("Erased, blank checked, programmed and verified %u bytes from %s.", nImageBytes, strFile.c_str()));
    } else if (strCommand == "lock") {
        const bool bMode1 = m_options.m_strArgument == "1";
        if (!(bMode1 ? device.LockBit1() : device.LockBit2()))
            return failed("lock");
        progress.Finish();
        Result(bMode1 ? "Lock bits written: no further programming."
                      : "Lock bits written: no further programming or reading.");
    } else if (strCommand == "read" || strCommand == "eeprom-read") {
        const bool bFlash = strCommand == "read";
        std::array<BYTE, CDeviceProgrammer::kFlashBytes> memory{};
        const UINT nCount = bFlash ? CDeviceProgrammer::kFlashBytes : CDeviceProgrammer::kEepromBytes;
        if (!(bFlash ? device.ReadFlash(memory.data(), nCount) : device.ReadEeprom(memory.data(), nCount)))
            return failed("read");
        progress.Finish();
        std::string strError;
        if (!SaveHexFile(strFile, std::span<const BYTE>(memory.data(), nCount), strError))
            return Error(kExitUsage, strError);
        Result(Format("Read %u bytes of %s into %s.", nCount, bFlash ? "flash" : "EEPROM", strFile.c_str()));
    } else if (strCommand == "eeprom-write") {
        if (!device.WriteEeprom(hex.image.data(), hex.stored.data(), CDeviceProgrammer::kEepromBytes))
            return failed("EEPROM verify");
        progress.Finish();
        const auto nWritten =
            std::count(hex.stored.begin(), hex.stored.begin() + CDeviceProgrammer::kEepromBytes, true);
        Result(Format("Wrote and verified %ld EEPROM bytes from %s.", static_cast<long>(nWritten), strFile.c_str()));
    }
    return kExitDone;
}
