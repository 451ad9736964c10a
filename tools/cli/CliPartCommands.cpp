// The commands of quorix-cli about parts and their fuses: the table of
// parts and cables, info, fuses and write-fuses.
#include "ChipProtection.h"
#include "CliContext.h"
#include "CliText.h"
#include "Fuses.h"
#include "LimitTexts.h"
#include "ProgrammerChoice.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace {

// Other parts that answer with the same signature, as "(X has the same
// signature)"; empty when there are none.
std::string SameSignatureNote(const PartInfo& part)
{
    std::string strOthers;
    for (const PartInfo& other : Parts()) {
        if (&other != &part && other.signature == part.signature)
            strOthers += (strOthers.empty() ? "" : ", ") + std::string(other.pszName);
    }
    return strOthers.empty() ? std::string() : " (" + strOthers + " has the same signature)";
}

std::string FlashText(const PartInfo& part)
{
    if (!part.WritesPages())
        return Format("%u bytes (%u words, written a byte at a time)", part.FlashBytes(), part.nFlashWords);
    return Format("%u bytes (%u words, %u pages of %u words)", part.FlashBytes(), part.nFlashWords,
                  part.nFlashWords / part.nFlashPageWords, part.nFlashPageWords);
}

std::string EepromText(const PartInfo& part)
{
    if (part.nEepromPageBytes == 0)
        return Format("%u bytes (written a byte at a time)", part.nEepromBytes);
    return Format("%u bytes (%u pages of %u bytes)", part.nEepromBytes, part.nEepromBytes / part.nEepromPageBytes,
                  part.nEepromPageBytes);
}

std::string FuseLine(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::string strBits;
    for (const std::string& strName : ProgrammedBits(part, byte, byValue))
        strBits += (strBits.empty() ? "" : " ") + strName;
    std::string strName = FuseByteName(byte);
    strName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strName[0])));
    return Format("%s fuse: 0x%02X (programmed: %s; factory 0x%02X)", strName.c_str(), byValue,
                  strBits.empty() ? "none" : strBits.c_str(), part.Fuse(byte).byFactory);
}

// The lock byte, the bits it programs by name (boot lock bits included)
// and what LB1 and LB2 mean for the chip.
std::string LockLine(const PartInfo& part, BYTE byLock)
{
    std::string strBits;
    for (int nBit = 7; nBit >= 0; --nBit) {
        const char* pszName = part.lockBitNames[static_cast<std::size_t>(nBit)];
        if (pszName != nullptr && ((byLock >> nBit) & 1) == 0)
            strBits += (strBits.empty() ? "" : " ") + std::string(pszName);
    }
    const bool bLb1 = (byLock & LockBitMask(part, "LB1")) == 0;
    const bool bLb2 = (byLock & LockBitMask(part, "LB2")) == 0;
    const char* pszMode = bLb2 ? ": no programming, no reading" : bLb1 ? ": no further programming" : "";
    return Format("Lock bits: 0x%02X (programmed: %s%s)", byLock, strBits.empty() ? "none" : strBits.c_str(), pszMode);
}

// A fuse value as a user types it: 0x and one or two hex digits, or a
// decimal number up to 255. A leading 0 is no octal and a sign is no
// value: either would write a byte the user did not mean.
std::optional<BYTE> ParseFuseValue(const std::string& strValue)
{
    const bool bHex = strValue.size() > 2 && (strValue.starts_with("0x") || strValue.starts_with("0X"));
    const std::string strDigits = bHex ? strValue.substr(2) : strValue;
    const char* pszAllowed = bHex ? "0123456789abcdefABCDEF" : "0123456789";
    if (strDigits.empty() || strDigits.size() > (bHex ? 2U : 3U) ||
        strDigits.find_first_not_of(pszAllowed) != std::string::npos ||
        (!bHex && strDigits.size() > 1 && strDigits[0] == '0'))
        return std::nullopt;
    const unsigned long nValue = std::stoul(strDigits, nullptr, bHex ? 16 : 10);
    return nValue <= 0xFF ? std::optional<BYTE>(static_cast<BYTE>(nValue)) : std::nullopt;
}

// What the write of the fuse bytes has done so far, while current is being
// written: each byte given, as "low fuse written and read back"; current
// as strCurrent says, left out when that is empty.
std::string FuseWritesNote(const std::map<FuseByte, BYTE>& values, FuseByte current, const std::string& strCurrent)
{
    std::string strNote;
    for (const auto& [byte, byValue] : values) {
        const std::string strName = std::string(FuseByteName(byte)) + " fuse ";
        const std::string strState = byte < current    ? strName + "written and read back"
                                     : byte == current ? (strCurrent.empty() ? std::string() : strName + strCurrent)
                                                       : strName + "not written";
        if (!strState.empty())
            strNote += (strNote.empty() ? "" : ", ") + strState;
    }
    return strNote;
}

// The clock found and the serial clock chosen (or forced by --sck-khz);
// the programmer's own account where it runs otherwise than asked.
std::string ClockText(const SerialClockChoice& clock, bool bForced, const CProgrammer& programmer)
{
    // A programmer that does not clock the chip has no serial clock.
    if (clock.nSckHz == 0)
        return "Serial clock: none: the programmer does not clock the chip\n";
    const std::string strNote = programmer.ClockNote();
    if (!strNote.empty())
        return std::string(bForced ? "Clock: not read, --sck-khz sets the serial clock" : "Clock: not read") +
               "\nSerial clock: " + HzText(programmer.SckHz()) + " (" + strNote + ")\n";
    if (bForced)
        return "Clock: not read, --sck-khz sets the serial clock\nSerial clock: " + HzText(clock.nSckHz) + "\n";
    std::string strChip = "not known (a crystal or an external clock; --chip-clock HZ names it)";
    if (clock.nChipHz != 0)
        strChip = HzText(clock.nChipHz) + (clock.bFromFuses ? " (by its fuses)" : " (as --chip-clock gives it)");
    std::string strSck = HzText(clock.nSckHz);
    if (clock.nReachedHz != 0)
        strSck += " (the chip answered Programming Enable only at " + HzText(clock.nReachedHz) + ", not at " +
                  HzText(clock.nFirstHz) + ")";
    if (clock.bSteppedBack)
        strSck += " (the chip did not answer in step at the rate its clock allows)";
    return "Clock: " + strChip + "\nSerial clock: " + strSck + "\n";
}

// write-fuses main.elf: the bytes of its fuse section, low first; what is
// wrong with them, or nothing.
std::string FuseValuesOfFile(const CMemoryImage& section, const PartInfo& part, const std::string& strFile,
                             std::map<FuseByte, BYTE>& values)
{
    for (std::size_t nIndex = 0; nIndex < section.Size(); ++nIndex) {
        const auto byte = static_cast<FuseByte>(nIndex);
        if (section.Names(nIndex) && !part.Fuse(byte).bPresent)
            return Format("%s: gives the %s fuse, but the %s has none", strFile.c_str(), FuseByteName(byte),
                          part.pszName);
        if (section.Names(nIndex))
            values[byte] = section.bytes[nIndex];
    }
    return {};
}

// The lock bits as the chip shows them, a line.
std::string LockText(const PartInfo& part, const CChipSession& session, CChipOperations& operations)
{
    if (part.bLockReadable)
        return LockLine(part, operations.ReadLockBits()) + "\n";
    if (const BYTE byShown = LockBitsShownBySignature(part, session.ReadSignature()); byShown != 0)
        return "Lock bits: not readable on this part, but its signature answer " + SignatureText(part.lockedSignature) +
               " says " + LockedText(part, byShown) + "\n";
    return "Lock bits: not readable on this part\n";
}

using Guard = std::vector<std::string> (*)(const PartInfo&, FuseByte, BYTE);

// What the guard finds in the values, as the refusal says it; empty: nothing.
std::string Refusal(const PartInfo& part, const std::map<FuseByte, BYTE>& values, Guard pfnGuard, const char* pszHow)
{
    std::string strText;
    for (const auto& [byte, byValue] : values) {
        for (const std::string& strFinding : pfnGuard(part, byte, byValue))
            strText += Format("\n  %s=0x%02X ", FuseByteName(byte), byValue) + strFinding;
    }
    return strText.empty() ? strText : "refusing to write the fuses; nothing was written:" + strText + pszHow;
}

}  // namespace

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

int CCliSession::ListProgrammers()
{
    for (const CProgrammerKindInfo& kind : ProgrammerKinds()) {
        std::fprintf(m_pOut, "%-10s %s\n", kind.pszName, kind.pszPorts);
        for (const CAttachedProgrammer& attached : AttachedProgrammers(kind.kind))
            std::fprintf(m_pOut, "             %s\n", attached.strText.c_str());
    }
    return kExitDone;
}

int CCliSession::ListParts()
{
    std::fprintf(m_pOut, "%-12s %-9s %-22s %-16s %s\n", "Part", "Signature", "Flash (page)", "EEPROM (page)", "Fuses");
    for (const PartInfo& part : Parts()) {
        std::string strFuses;
        for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
            if (part.Fuse(byte).bPresent)
                strFuses +=
                    (strFuses.empty() ? "" : " ") + Format("%s=0x%02X", FuseByteName(byte), part.Fuse(byte).byFactory);
        }
        const std::string strFlash = part.WritesPages()
                                         ? Format("%u B (%u words)", part.FlashBytes(), part.nFlashPageWords)
                                         : Format("%u B (bytes)", part.FlashBytes());
        const std::string strEeprom = part.nEepromPageBytes != 0
                                          ? Format("%u B (%u B)", part.nEepromBytes, part.nEepromPageBytes)
                                          : Format("%u B (bytes)", part.nEepromBytes);
        std::fprintf(m_pOut, "%-12s %-9s %-22s %-16s %s\n", part.pszName, SignatureText(part.signature).c_str(),
                     strFlash.c_str(), strEeprom.c_str(), strFuses.empty() ? "none" : strFuses.c_str());
    }
    return kExitDone;
}

int CCliSession::Info(CContext& context)
{
    CChipSession& session = context.m_session;
    CChipOperations& operations = context.m_operations;
    const PartInfo& part = session.Part();
    const ProgrammerLimits& limits = session.Limits();
    std::string strText = Format("Signature %s: %s%s\n", SignatureText(session.ReadSignature()).c_str(), part.pszName,
                                 SameSignatureNote(part).c_str());
    if (!limits.strSignatureFrom.empty())
        strText += "  answered by " + limits.strWho + " from " + limits.strSignatureFrom +
                   ", not read from the chip's signature row\n";
    strText += "Flash: " + FlashText(part) + "\n";
    if (limits.nLastFlashByte)
        strText += "  " + ReachText(limits, part.FlashBytes()) + "\n";
    strText += "EEPROM: " + EepromText(part) + "\n";
    if (!limits.strEepromWhy.empty())
        strText += "  " + limits.strEepromWhy + "\n";
    if (const std::string strIdentity = context.m_pConnection->Identity(); !strIdentity.empty())
        strText += "Programmer: " + strIdentity + "\n";
    if (const std::string strLimits = LimitsSummary(limits); !strLimits.empty())
        strText += "  " + strLimits + "\n";
    if (!Can(limits, Ability::FuseReads)) {
        strText += "Calibration, lock bits and fuses: not shown (no reads of them through this programmer)\n";
    } else if (part.nCalibrationBytes != 0 && !Can(limits, Ability::CalibrationReads)) {
        strText += "Calibration: not shown (no reads of it through this programmer)\n";
    } else if (part.nCalibrationBytes != 0) {
        strText += "Calibration:";
        for (BYTE byAddress = 0; byAddress < part.nCalibrationBytes; ++byAddress)
            strText += Format(" 0x%02X", operations.ReadCalibration(byAddress));
        strText += "\n";
    }
    // Where the programmer cannot read them, that was told with the fuses.
    if (Can(limits, Ability::LockReads))
        strText += LockText(part, session, operations);
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent && Can(limits, Ability::FuseReads))
            strText += FuseLine(part, byte, operations.ReadFuse(byte)) + "\n";
    }
    if (!part.HasFuses())
        strText += "Fuses: none on this part\n";
    if (!session.StillAnswering())
        return StoppedAnswering("nothing is shown");
    strText += ClockText(session.Clock(), m_options.m_nSckKHz != 0, context.m_pConnection->Programmer());
    // The command's own output: shown even when quiet.
    EndProgress();
    std::fputs(strText.c_str(), m_pOut);
    return kExitDone;
}

int CCliSession::Fuses(CContext& context)
{
    const PartInfo& part = context.m_session.Part();
    if (!part.HasFuses())
        return Error(kExitUsage, std::string("the ") + part.pszName + " has no fuses");
    if (!Can(context.m_session.Limits(), Ability::FuseReads))
        return Error(kExitUsage, "fuses: " + CannotText(context.m_session.Limits(), Ability::FuseReads));
    std::string strText;
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent)
            strText += FuseLine(part, byte, context.m_operations.ReadFuse(byte)) + "\n";
    }
    // A chip that no longer drives MISO reads 0xFF: SPIEN unprogrammed,
    // which no chip that answers can show.
    if (!context.m_session.StillAnswering())
        return StoppedAnswering("no fuse values are shown");
    EndProgress();
    std::fputs(strText.c_str(), m_pOut);
    return kExitDone;
}

void CCliSession::WarnOfForcedFuses(const PartInfo& part, const std::map<FuseByte, BYTE>& values)
{
    EndProgress();
    for (const auto& [byte, byValue] : values) {
        for (const std::string& strFinding : DangerousSettings(part, byte, byValue))
            std::fprintf(m_pErr, "quorix-cli: warning: writing as --force asks, although %s=0x%02X %s\n",
                         FuseByteName(byte), byValue, strFinding.c_str());
    }
}

std::string CCliSession::ClockBeyondProgrammer(CContext& context, const std::map<FuseByte, BYTE>& values)
{
    const PartInfo& part = context.m_session.Part();
    const bool bTouchesClock = (part.clock.byMask != 0 && values.contains(part.clock.byte)) ||
                               (part.clock.ckdiv8.bPresent && values.contains(part.clock.ckdiv8.byte));
    if (!bTouchesClock)
        return {};
    FuseBytes fuses = context.m_session.ClockFuses();
    for (const auto& [byte, byValue] : values)
        fuses[static_cast<std::size_t>(byte)] = byValue;
    const std::optional<ClockReach> reach = ClockOutOfReach(part, fuses, m_options.m_programmer);
    return reach ? ClockReachText(part, *reach, m_options.m_programmer) : std::string();
}

int CCliSession::WriteFuses(CContext& context)
{
    const PartInfo& part = context.m_session.Part();
    if (!Can(context.m_session.Limits(), Ability::FuseWrites))
        return Error(kExitUsage, "write-fuses: " + CannotText(context.m_session.Limits(), Ability::FuseWrites) +
                                     " Nothing was written.");
    std::map<FuseByte, BYTE> values;
    if (const std::string strError = FuseValuesOfFile(context.m_image, part, m_options.m_strArgument, values);
        !strError.empty())
        return Error(kExitUsage, strError);
    for (const std::string& strArgument :
         context.m_image.Size() != 0 ? std::vector<std::string>() : m_options.m_arguments) {
        const std::size_t nEquals = strArgument.find('=');
        const std::optional<FuseByte> byte =
            nEquals == std::string::npos ? std::nullopt : ParseFuseByteName(strArgument.substr(0, nEquals));
        if (!byte)
            return Error(kExitUsage, "write-fuses takes low=0xNN, high=0xNN or ext=0xNN, not '" + strArgument + "'");
        const std::optional<BYTE> byValue = ParseFuseValue(strArgument.substr(nEquals + 1));
        if (!byValue)
            return Error(kExitUsage,
                         "'" + strArgument + "': a fuse value is one byte, in hex as 0x62 or in decimal as 98");
        if (!part.Fuse(*byte).bPresent)
            return Error(kExitUsage, Format("the %s has no %s fuse", part.pszName, FuseByteName(*byte)));
        if (values.contains(*byte))
            return Error(kExitUsage, Format("the %s fuse is given twice", FuseByteName(*byte)));
        values[*byte] = *byValue;
    }
    if (const std::string strText =
            Refusal(part, values, ReservedSettings, "\n--force does not write these: no chip takes them");
        !strText.empty())
        return Error(kExitUsage, strText);
    if (const std::string strText = Refusal(part, values, DangerousSettings, "\n--force writes them anyway");
        !strText.empty() && !m_options.m_bForce)
        return Error(kExitUsage, strText);
    WarnOfForcedFuses(part, values);
    if (const std::string strText = ClockBeyondProgrammer(context, values); !strText.empty()) {
        if (!m_options.m_bForce)
            return Error(kExitUsage, "refusing to write the fuses; nothing was written: the " + strText +
                                         "\n--force writes them anyway");
        std::fprintf(m_pErr, "quorix-cli: warning: writing as --force asks, although the %s\n", strText.c_str());
    }
    std::map<FuseByte, BYTE> readBack;
    for (const auto& [byte, byValue] : values) {
        context.m_progress.SetStatus(Format("Write %s fuse", FuseByteName(byte)));
        m_strStopNote =
            "the chip is powered down; " + FuseWritesNote(values, byte, "being written (it may not have taken)");
        if (!context.m_operations.WriteFuse(byte, byValue, &readBack[byte]))
            return FuseFailed(context, byte, byValue, FuseWritesNote(values, byte, {}));
    }
    m_strStopNote.clear();
    // What the chip holds, as read back: the bits the part lacks as it
    // shows them.
    std::string strText = "Fuses written and read back:";
    for (const auto& [byte, byRead] : readBack)
        strText += Format(" %s=0x%02X", FuseByteName(byte), byRead);
    // The AT90S2323/2343 latch FSTRT and RCEN at power-up only.
    return Result(strText + (part.bFusesLatchAtPowerUp
                                 ? " (they take effect only after the chip's supply is switched off and on; a "
                                   "reset is not enough)."
                                 : " (they take effect when the chip next leaves programming mode)."));
}

int CCliSession::FuseFailed(CContext& context, FuseByte byte, BYTE byValue, const std::string& strOthers)
{
    const CFailureInfo& failure = context.m_operations.LastFailure();
    if (failure.failure != Failure::VerifyError)
        return Failed(context, (std::string(FuseByteName(byte)) + " fuse").c_str());
    const PartInfo& part = context.m_session.Part();
    std::string strBits;
    const BYTE byDiffering = static_cast<BYTE>((failure.byRead ^ byValue) & ImplementedBits(part, byte));
    for (int nBit = 7; nBit >= 0; --nBit) {
        if (((byDiffering >> nBit) & 1) != 0)
            strBits +=
                (strBits.empty() ? "" : ", ") + std::string(part.Fuse(byte).bitNames[static_cast<std::size_t>(nBit)]);
    }
    // A bit the write does not carry cannot be changed in serial mode.
    const bool bUncarried = (byDiffering & ~part.Fuse(byte).byWriteMask) != 0;
    return Error(kExitCheckFailed, Format("the %s fuse reads back 0x%02X after 0x%02X was written: %s did not take%s",
                                          FuseByteName(byte), failure.byRead, byValue, strBits.c_str(),
                                          bUncarried ? " (serial programming cannot change it)" : "") +
                                       (strOthers.empty() ? "" : "; " + strOthers));
}
