#include "CliSession.h"

#include "ChipProtection.h"
#include "CliContext.h"
#include "CliFiles.h"
#include "CliText.h"
#include "Machine.h"
#include "MemoryFileWriter.h"
#include "StopSignals.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr const char* kProgram = "quorix-cli";

bool ChangesTheChip(const std::string& strCommand)
{
    return strCommand == "erase" || strCommand == "program" || strCommand == "auto" || strCommand == "lock" ||
           strCommand == "eeprom-write" || strCommand == "write-fuses";
}

bool WritesFile(const std::string& strCommand) { return strCommand == "read" || strCommand == "eeprom-read"; }

// The step of Auto a status text belongs to, for its failure message.
const char* AutoStepText(const std::string& strStatus)
{
    if (strStatus.starts_with("Erase"))
        return "erase";
    if (strStatus.starts_with("Blank") || strStatus == "Not Blank")
        return "blank check";
    if (strStatus.starts_with("Program"))
        return "program";
    return "verify";
}

bool NeedsFlashImage(const std::string& strCommand)
{
    return strCommand == "program" || strCommand == "verify" || strCommand == "auto";
}

// What to give when no port is known: the parallel port's LPTn where the
// PC has one; else what is attached now, and how to choose it.
std::string NoPortText(ProgrammerKind kind)
{
    if (kind == ProgrammerKind::Cable && platform::CurrentMachine().HasParallelPort())
        return "no port chosen: give --port N, or choose Lpt1-Lpt3 in the Quorix window";
    if (kind != ProgrammerKind::Cable)
        return std::string("--programmer ") + ProgrammerKindName(kind) +
               " needs --port: " + ProgrammerKindInfo(kind).pszPorts +
               " ('quorix-cli programmers' lists what is attached)";
    // What the bus names is a programmer; a serial port may hold anything.
    std::string strFound;
    for (const CProgrammerKindInfo& info : ProgrammerKinds()) {
        for (const CAttachedProgrammer& attached : AttachedProgrammers(info.kind)) {
            if (attached.strPort.starts_with("usb"))
                strFound += "\n  " + std::string(info.pszName) + " " + attached.strText + " (--programmer " +
                            info.pszName + " --port " + attached.strPort + ")";
        }
    }
    std::string strSerial;
    for (const CAttachedProgrammer& port : AttachedProgrammers(ProgrammerKind::Arduino))
        strSerial += (strSerial.empty() ? "" : ", ") + port.strPort;
    if (!strSerial.empty())
        strFound += "\n  serial ports, where a board or a serial cable may hang: " + strSerial +
                    " (--programmer arduino --port PATH, or --cable NAME --port PATH)";
    return "this PC has no parallel port, and no programmer is chosen. " +
           (strFound.empty() ? std::string("Nothing is attached now: plug in a programmer ('quorix-cli programmers' "
                                           "lists what is attached).")
                             : "Attached now:" + strFound);
}

}  // namespace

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

CCliSession::~CCliSession() = default;

int CCliSession::Run()
{
    const int nExit = Prepare();
    return nExit != kExitDone ? nExit : Execute();
}

int CCliSession::Prepare()
{
    const std::string& strCommand = m_options.m_strCommand;
    if (strCommand == "parts" || strCommand == "cables" || strCommand == "programmers")
        return kExitDone;
    CMemoryImage image;
    CFileImage file;
    const bool bFuseFile =
        strCommand == "write-fuses" && m_options.m_arguments.size() == 1 && IsFuseFile(m_options.m_arguments[0]);
    if (NeedsFlashImage(strCommand) || strCommand == "eeprom-write" || bFuseFile) {
        std::string strError;
        if (!LoadCommandFile(strCommand, m_options.m_strArgument, file, image, strError))
            return Error(kExitUsage, strError);
    }
    if (m_settings.strPort.empty())
        return Error(kExitPort, NoPortText(m_options.m_programmer));
    CProgrammerChoice choice;
    choice.kind = m_options.m_programmer;
    choice.strPort = m_settings.strPort;
    choice.nBaud = m_options.m_nBaud != 0 ? m_options.m_nBaud : DefaultBaud(m_options.m_programmer);
    choice.cable = m_cables.cable;
    choice.pDelayBit = &m_settings.nDelayBit;
    choice.pDelayByte = &m_settings.nDelayByte;
    try {
        m_pContext = std::make_unique<CContext>(OpenProgrammer(choice),
                                                CTerminalProgress::ModeFor(m_pErr, m_options.m_bQuiet), m_pErr);
    } catch (const CProgrammerError& e) {
        return Error(kExitPort, e.what());
    }
    if (const std::string strWarning = m_pContext->m_pConnection->Warning(); !strWarning.empty())
        std::fprintf(m_pErr, "%s: warning: %s\n", kProgram, strWarning.c_str());
    m_pContext->m_image = std::move(image);
    m_pContext->m_file = std::move(file);
    return kExitDone;
}

int CCliSession::Execute()
{
    if (m_options.m_strCommand == "parts")
        return ListParts();
    if (m_options.m_strCommand == "cables")
        return ListCables();
    if (m_options.m_strCommand == "programmers")
        return ListProgrammers();
    CContext& context = *m_pContext;
    m_pProgress = &context.m_progress;
    int nExit = kExitDone;
    try {
        nExit = RunOnDevice(context);
    } catch (const CStopRequested&) {
        // The current instruction is done; End below powers the chip down.
        context.m_session.End();
        const int nSignal = StopSignal();
        const std::string strLeft = !m_strStopNote.empty() ? m_strStopNote
                                    : ChangesTheChip(m_options.m_strCommand)
                                        ? "the chip is powered down, and may be partly programmed or erased"
                                        : "the chip is powered down; nothing was written to it";
        nExit = Error(kExitSignalBase + nSignal, Format("stopped by %s during %s: %s", StopSignalName(nSignal),
                                                        context.m_progress.Status().c_str(), strLeft.c_str()));
    } catch (const CProgrammerError& e) {
        // Whatever reached the chip is lost with the programmer: nothing of
        // this command can be called done.
        const char* pszLeft = ChangesTheChip(m_options.m_strCommand) ? "the chip may be partly programmed or erased"
                                                                     : "nothing was written to the chip";
        nExit = Error(kExitPort, Format("%s cut short during %s: %s; %s", m_options.m_strCommand.c_str(),
                                        context.m_progress.Status().c_str(), e.what(), pszLeft));
    }
    context.m_session.End();
    m_pProgress = nullptr;
    m_pContext.reset();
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
        {"fuses", &CCliSession::Fuses},
        {"write-fuses", &CCliSession::WriteFuses},
    };
    // Stopped before the command's own work, a chip was sent nothing that
    // changes it.
    m_strStopNote = "the chip is powered down; nothing was written to it";
    const int nExit = StartSession(context);
    m_strStopNote.clear();
    if (nExit != kExitDone)
        return nExit;
    if (NeedsFlashImage(m_options.m_strCommand) && !context.m_operations.Fits(context.m_image))
        return Error(kExitUsage, Format("%s: data up to byte 0x%zX, but the %s has %u bytes of flash; nothing was "
                                        "written",
                                        m_options.m_strArgument.c_str(), context.m_image.Size() - 1,
                                        context.m_session.Part().pszName, context.m_session.Part().FlashBytes()));
    return (this->*kCommands.at(m_options.m_strCommand))(context);
}

int CCliSession::StartSession(CContext& context)
{
    const PartInfo* pForced = m_options.m_strPart.empty() ? nullptr : FindPartByName(m_options.m_strPart);
    CChipSession& session = context.m_session;
    // A rate forced by the user stays; otherwise the chip's clock sets it.
    if (m_options.m_nSckKHz != 0)
        context.m_pConnection->Programmer().SetSckLimit(1000 * m_options.m_nSckKHz);
    session.SetClockChoice(m_options.m_nSckKHz == 0, m_options.m_nChipClockHz, m_options.m_nSckKHz == 0);
    context.m_progress.SetStatus("Read Signature");
    context.m_progress.SetRange(0, 1);
    switch (session.Start(pForced)) {
    case CChipSession::Outcome::NotResponding:
        return Error(kExitDevice, "device not responding on " + context.m_pConnection->Where() + ": " +
                                      session.NotRespondingReason() + kCutOffByFuses + "--sck-khz 1.");
    case CChipSession::Outcome::UnknownPart:
        return Error(kExitDevice, "signature " + SignatureText(session.ReadSignature()) +
                                      ": no part has it, so the chip is unknown or cannot be read; nothing was "
                                      "changed. 'quorix-cli parts' lists the parts; --part NAME takes the chip "
                                      "for one of them");
    case CChipSession::Outcome::Ready:
        break;
    }
    if (session.Clock().nReachedHz != 0) {
        EndProgress();
        std::fprintf(m_pErr, "%s: the chip answered only at a slower serial clock: %s (not at %s)\n", kProgram,
                     HzText(session.Clock().nReachedHz).c_str(), HzText(session.Clock().nFirstHz).c_str());
    }
    if (session.Clock().bSteppedBack) {
        EndProgress();
        std::fprintf(m_pErr,
                     "%s: warning: the chip did not answer in step at the rate its %s clock allows; going on at "
                     "%s\n",
                     kProgram, HzText(session.Clock().nChipHz).c_str(), HzText(session.Clock().nSckHz).c_str());
    }
    if (const std::string strNote = context.m_pConnection->Programmer().ClockNote(); !strNote.empty()) {
        EndProgress();
        std::fprintf(m_pErr, "%s: warning: %s\n", kProgram, strNote.c_str());
    }
    const PartInfo& part = session.Part();
    const Signature& signature = session.ReadSignature();
    if (m_options.m_nVerbosity > 0) {
        EndProgress();
        std::fprintf(m_pErr, "%s: %s on %s: signature %s, the %s; serial clock %s\n", kProgram,
                     ProgrammerKindName(m_options.m_programmer), context.m_pConnection->Where().c_str(),
                     SignatureText(signature).c_str(), part.pszName, HzText(session.Clock().nSckHz).c_str());
    }
    const bool bMatches = signature == part.signature || (part.bAnswersWhenLocked && signature == part.lockedSignature);
    if (bMatches)
        return kExitDone;
    // A read by another part's sizes and codes is no copy of this chip.
    if (!m_options.m_bForce)
        return Error(kExitDevice,
                     "signature " + SignatureText(signature) + " is not the " + part.pszName + "'s " +
                         SignatureText(part.signature) +
                         (ChangesTheChip(m_options.m_strCommand) ? "; nothing was changed" : "; nothing was read") +
                         "; --force goes ahead anyway");
    EndProgress();
    std::fprintf(m_pErr, "%s: warning: signature %s is not the %s's %s; going ahead as --force asks\n", kProgram,
                 SignatureText(signature).c_str(), part.pszName, SignatureText(part.signature).c_str());
    return kExitDone;
}

int CCliSession::Failed(CContext& context, const char* pszWhat)
{
    const CFailureInfo& failure = context.m_operations.LastFailure();
    switch (failure.failure) {
    case Failure::NotBlank:
        return Error(kExitCheckFailed,
                     Format("not blank: flash byte 0x%04X reads 0x%02X", failure.nAddress, failure.byRead));
    case Failure::VerifyError:
        return Error(kExitCheckFailed, Format("%s error at 0x%04X: read 0x%02X, expected 0x%02X", pszWhat,
                                              failure.nAddress, failure.byRead, failure.byExpected));
    case Failure::NotErased:
        return Error(kExitCheckFailed, Format("not erased at 0x%04X: the chip erase did not clear this byte (read "
                                              "0x%02X, expected 0x%02X)",
                                              failure.nAddress, failure.byRead, failure.byExpected));
    case Failure::TooLarge:
        return Error(kExitUsage, Format("%s: the %s has only %u bytes there", m_options.m_strArgument.c_str(),
                                        context.m_session.Part().pszName, failure.nAddress));
    case Failure::Busy:
        return Error(kExitDevice, Format("%s: the %s stayed busy far past its data sheet's time; check its power "
                                         "and clock",
                                         pszWhat, context.m_session.Part().pszName));
    case Failure::Locked:
        return Error(kExitCheckFailed,
                     Format("%s: %s; nothing was changed. Erase it first: 'quorix-cli erase' clears the lock bits "
                            "along with the flash",
                            m_options.m_strCommand.c_str(),
                            LockedText(context.m_session.Part(), failure.byRead).c_str()));
    case Failure::StoppedAnswering:
        if (ChangesTheChip(m_options.m_strCommand))
            return StoppedAnswering("the chip may be partly programmed or erased");
        return StoppedAnswering(WritesFile(m_options.m_strCommand) ? "nothing was written to " + m_options.m_strArgument
                                                                   : "no result can be given");
    case Failure::NoPort:
    case Failure::NotResponding:
    case Failure::UnknownPart:
    case Failure::None:
        break;
    }
    return Error(kExitDevice, Format("%s failed on %s", pszWhat, context.m_pConnection->Where().c_str()));
}

int CCliSession::StoppedAnswering(const std::string& strLeft)
{
    return Error(kExitDevice, m_options.m_strCommand +
                                  ": the chip stopped answering: its echo or its signature no longer came back, so "
                                  "what was read is not its memory; " +
                                  strLeft +
                                  ". Check that the chip is powered and seated, the cable's connection, and its "
                                  "MISO line.");
}

int CCliSession::Erase(CContext& context)
{
    if (!context.m_operations.Erase())
        return Failed(context, "erase");
    const bool bKeptEeprom = context.m_operations.EraseKeepsEeprom();
    if (!context.m_operations.StillInStep())
        return Failed(context, "erase");
    if (bKeptEeprom)
        return Result(ErasedKeepingEepromText(context.m_session.Part()));
    return Result("Chip erased (flash and EEPROM).");
}

int CCliSession::Blank(CContext& context)
{
    if (!context.m_operations.Blank())
        return Failed(context, "blank check");
    return Result("Flash is blank.");
}

UINT CCliSession::NamedBytes(const CContext& context)
{
    return static_cast<UINT>(std::count(context.m_image.named.begin(), context.m_image.named.end(), true));
}

int CCliSession::Program(CContext& context)
{
    CChipOperations& operations = context.m_operations;
    if (!operations.ProgramFlash(context.m_image))
        return Failed(context, "program");
    if (m_options.m_bNoVerify)
        return Result(Format("Programmed %u bytes from %s (not verified).", NamedBytes(context),
                             m_options.m_strArgument.c_str()));
    if (!operations.VerifyFlash(context.m_image))
        return Failed(context, "verify");
    return Result(
        Format("Programmed and verified %u bytes from %s.", NamedBytes(context), m_options.m_strArgument.c_str()));
}

int CCliSession::Verify(CContext& context)
{
    if (!context.m_operations.VerifyFlash(context.m_image))
        return Failed(context, "verify");
    return Result(Format("Flash matches %s (%u bytes).", m_options.m_strArgument.c_str(), NamedBytes(context)));
}

int CCliSession::Auto(CContext& context)
{
    CChipOperations& operations = context.m_operations;
    // An ELF's .eeprom section goes with its program; a HEX file with one
    // was refused on loading. What does not fit is refused before the
    // erase, as a flash image too large is.
    const CMemoryImage& eeprom = context.m_file.Of(AvrMemory::Eeprom);
    const bool bEeprom = context.m_file.Placed() && eeprom.Size() != 0;
    if (bEeprom && eeprom.Size() > context.m_session.Part().nEepromBytes)
        return Error(kExitUsage, Format("%s: EEPROM data up to byte %zu, but the %s's EEPROM has %u bytes; nothing was "
                                        "changed",
                                        m_options.m_strArgument.c_str(), eeprom.Size() - 1,
                                        context.m_session.Part().pszName, context.m_session.Part().nEepromBytes));
    if (!operations.Auto(context.m_image))
        return Failed(context, AutoStepText(context.m_progress.Status()));
    if (!bEeprom)
        return Result(Format("Erased, blank checked, programmed and verified %u bytes from %s.", NamedBytes(context),
                             m_options.m_strArgument.c_str()));
    if (!operations.WriteEeprom(eeprom))
        return Failed(context, "EEPROM verify");
    const auto nEeprom = static_cast<UINT>(std::count(eeprom.named.begin(), eeprom.named.end(), true));
    return Result(
        Format("Erased, blank checked, programmed and verified %u bytes of flash and %u bytes of EEPROM "
               "from %s.",
               NamedBytes(context), nEeprom, m_options.m_strArgument.c_str()));
}

int CCliSession::Lock(CContext& context)
{
    const bool bMode1 = m_options.m_strArgument == "1";
    if (!context.m_operations.WriteLockBits(bMode1 ? 1 : 2))
        return Failed(context, "lock");
    return Result(bMode1 ? "Lock bits written: no further programming."
                         : "Lock bits written: no further programming or reading.");
}

bool CCliSession::ReadProtected(CContext& context)
{
    const CChipSession& session = context.m_session;
    const PartInfo& part = session.Part();
    if (part.bLockReadable)
        return (context.m_operations.ReadLockBits() & LockBitMask(part, "LB2")) == 0;
    return part.bAnswersWhenLocked && session.ReadSignature() == part.lockedSignature;
}

int CCliSession::ReadMemory(CContext& context)
{
    const bool bFlash = m_options.m_strCommand == "read";
    const PartInfo& part = context.m_session.Part();
    if (ReadProtected(context))
        return Error(kExitCheckFailed,
                     Format("the %s is read-protected (lock bit LB2 programmed): what it returns is not its %s, so "
                            "nothing was written to %s; an erase clears the lock bits along with the memory",
                            part.pszName, bFlash ? "flash" : "EEPROM", m_options.m_strArgument.c_str()));
    std::vector<BYTE> memory;
    const UINT nCount = bFlash ? part.FlashBytes() : part.nEepromBytes;
    if (!(bFlash ? context.m_operations.ReadFlash(memory, nCount) : context.m_operations.ReadEeprom(memory, nCount)))
        return Failed(context, "read");
    std::string strError;
    FileFormat format = FileFormat::IntelHex;
    // A backup of the EEPROM restores only with its erased bytes in it.
    if (!ChooseOutputFormat(m_options.m_strArgument, std::nullopt, FileFormat::IntelHex, format, strError) ||
        !SaveMemoryFile(m_options.m_strArgument, format, memory, !bFlash, m_pOut, strError))
        return Error(kExitUsage, strError);
    const std::string strText =
        Format("Read %u bytes of %s into %s.", nCount, bFlash ? "flash" : "EEPROM", m_options.m_strArgument.c_str());
    // Standard output carries the data alone.
    if (m_options.m_strArgument == "-") {
        EndProgress();
        if (!m_options.m_bQuiet)
            std::fprintf(m_pErr, "%s\n", strText.c_str());
        return kExitDone;
    }
    return Result(strText);
}

int CCliSession::WriteEeprom(CContext& context)
{
    const PartInfo& part = context.m_session.Part();
    if (context.m_image.Size() > part.nEepromBytes)
        return Error(kExitUsage, Format("%s: data at address %zu: the %s's EEPROM has %u bytes (0-%u)",
                                        m_options.m_strArgument.c_str(), context.m_image.Size() - 1, part.pszName,
                                        part.nEepromBytes, part.nEepromBytes - 1));
    if (!context.m_operations.WriteEeprom(context.m_image))
        return Failed(context, "EEPROM verify");
    return Result(
        Format("Wrote and verified %u EEPROM bytes from %s.", NamedBytes(context), m_options.m_strArgument.c_str()));
}
