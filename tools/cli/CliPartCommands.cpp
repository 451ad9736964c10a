// The commands of quorix-cli about parts and their fuses: the table of
// parts and cables, info, fuses and write-fuses.
#include "CliContext.h"
#include "CliText.h"
#include "Fuses.h"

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

// The clock found and the serial clock chosen (or forced by --sck-khz).
std::string ClockText(const SerialClockChoice& clock, bool bForced)
{
    if (bForced)
        return "Clock: not read, --sck-khz sets the serial clock\nSerial clock: " + HzText(clock.nSckHz) + "\n";
    std::string strChip = "not known (a crystal or an external clock; --chip-clock HZ names it)";
    if (clock.nChipHz != 0)
        strChip = HzText(clock.nChipHz) + (clock.bFromFuses ? " (by its fuses)" : " (as --chip-clock gives it)");
    std::string strSck = HzText(clock.nSckHz);
    if (clock.bSteppedBack)
        strSck += " (the chip did not answer in step at the rate its clock allows)";
    return "Clock: " + strChip + "\nSerial clock: " + strSck + "\n";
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
    std::string strText = Format("Signature %s: %s%s\n", SignatureText(session.ReadSignature()).c_str(), part.pszName,
                                 SameSignatureNote(part).c_str());
    strText += "Flash: " + FlashText(part) + "\n";
    strText += "EEPROM: " + EepromText(part) + "\n";
    if (part.nCalibrationBytes != 0) {
        strText += "Calibration:";
        for (BYTE byAddress = 0; byAddress < part.nCalibrationBytes; ++byAddress)
            strText += Format(" 0x%02X", operations.ReadCalibration(byAddress));
        strText += "\n";
    }
    if (part.bLockReadable) {
        const BYTE byLock = operations.ReadLockBits();
        const BYTE byProgrammed = static_cast<BYTE>(~byLock & part.byLockBitsPresent);
        strText += Format("Lock bits: 0x%02X (%s)\n", byLock,
                          byProgrammed == 0    ? "none programmed"
                          : (byProgrammed & 2) ? "LB2 programmed: no programming, no reading"
                          : (byProgrammed & 1) ? "LB1 programmed: no further programming"
                                               : "boot lock bits programmed");
    } else {
        strText += "Lock bits: not readable on this part\n";
    }
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent)
            strText += FuseLine(part, byte, operations.ReadFuse(byte)) + "\n";
    }
    if (!part.HasFuses())
        strText += "Fuses: none on this part\n";
    strText += ClockText(session.Clock(), m_options.m_nSckKHz != 0);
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
    std::string strText;
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent)
            strText += FuseLine(part, byte, context.m_operations.ReadFuse(byte)) + "\n";
    }
    EndProgress();
    std::fputs(strText.c_str(), m_pOut);
    return kExitDone;
}

int CCliSession::WriteFuses(CContext& context)
{
    const PartInfo& part = context.m_session.Part();
    std::map<FuseByte, BYTE> values;
    for (const std::string& strArgument : m_options.m_arguments) {
        const std::size_t nEquals = strArgument.find('=');
        const std::optional<FuseByte> byte =
            nEquals == std::string::npos ? std::nullopt : ParseFuseByteName(strArgument.substr(0, nEquals));
        if (!byte)
            return Error(kExitUsage, "write-fuses takes low=0xNN, high=0xNN or ext=0xNN, not '" + strArgument + "'");
        const std::string strValue = strArgument.substr(nEquals + 1);
        char* pEnd = nullptr;
        const unsigned long nValue = std::strtoul(strValue.c_str(), &pEnd, 0);
        if (strValue.empty() || *pEnd != '\0' || nValue > 0xFF)
            return Error(kExitUsage, "'" + strArgument + "': a fuse value is one byte, such as 0x62");
        if (!part.Fuse(*byte).bPresent)
            return Error(kExitUsage, Format("the %s has no %s fuse", part.pszName, FuseByteName(*byte)));
        if (values.contains(*byte))
            return Error(kExitUsage, Format("the %s fuse is given twice", FuseByteName(*byte)));
        values[*byte] = static_cast<BYTE>(nValue);
    }
    std::vector<std::string> findings;
    for (const auto& [byte, byValue] : values) {
        for (const std::string& strFinding : DangerousSettings(part, byte, byValue))
            findings.push_back(Format("%s=0x%02X ", FuseByteName(byte), byValue) + strFinding);
    }
    if (!findings.empty() && !m_options.m_bForce) {
        std::string strText = "refusing to write the fuses; nothing was written:";
        for (const std::string& strFinding : findings)
            strText += "\n  " + strFinding;
        strText += "\n--force writes them anyway";
        return Error(kExitUsage, strText);
    }
    for (const auto& [byte, byValue] : values) {
        if (!context.m_operations.WriteFuse(byte, byValue))
            return Failed(context, (std::string(FuseByteName(byte)) + " fuse").c_str());
    }
    std::string strText = "Fuses written and read back:";
    for (const auto& [byte, byValue] : values)
        strText += Format(" %s=0x%02X", FuseByteName(byte), byValue);
    return Result(strText + " (they take effect when the chip next leaves programming mode).");
}
