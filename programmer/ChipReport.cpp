#include "ChipReport.h"

#include "ChipProtection.h"
#include "Fuses.h"
#include "LimitTexts.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

std::string Format(const char* pszFormat, ...)
{
    va_list arguments;
    va_start(arguments, pszFormat);
    va_list copy;
    va_copy(copy, arguments);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string strText(static_cast<std::size_t>(nLength > 0 ? nLength : 0) + 1, '\0');
    std::vsnprintf(strText.data(), strText.size(), pszFormat, arguments);
    va_end(arguments);
    strText.pop_back();
    return strText;
}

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

}  // namespace

std::string SignatureText(const Signature& signature)
{
    return Format("%02X %02X %02X", signature[0], signature[1], signature[2]);
}

std::string HzText(std::uint32_t nHz)
{
    constexpr double kMega = 1e6;
    constexpr double kKilo = 1e3;
    if (nHz >= kMega)
        return Format("%.4g MHz", nHz / kMega);
    return Format("%.4g kHz", nHz / kKilo);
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

namespace {

// The lock bits as the chip shows them, a line.
std::string LockText(const CChipSession& session, CChipOperations& operations)
{
    const PartInfo& part = session.Part();
    if (part.bLockReadable)
        return LockLine(part, operations.ReadLockBits()) + "\n";
    if (const BYTE byShown = LockBitsShownBySignature(part, session.ReadSignature()); byShown != 0)
        return "Lock bits: not readable on this part, but its signature answer " + SignatureText(part.lockedSignature) +
               " says " + LockedText(part, byShown) + "\n";
    return "Lock bits: not readable on this part\n";
}

}  // namespace

std::string ClockLines(const SerialClockChoice& clock, const CProgrammer& programmer, const ClockWording& wording)
{
    // A programmer that does not clock the chip has no serial clock.
    if (clock.nSckHz == 0)
        return "Serial clock: none: the programmer does not clock the chip\n";
    const std::string strNote = programmer.ClockNote();
    if (!strNote.empty())
        return std::string(wording.bSckForced ? "Clock: not read, --sck-khz sets the serial clock"
                                              : "Clock: not read") +
               "\nSerial clock: " + HzText(programmer.SckHz()) + " (" + strNote + ")\n";
    if (wording.bSckForced)
        return "Clock: not read, --sck-khz sets the serial clock\nSerial clock: " + HzText(clock.nSckHz) + "\n";
    std::string strChip = std::string("not known (a crystal or an external clock") + wording.pszNameIt + ")";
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

std::string ChipInformationText(CChipSession& session, CChipOperations& operations, const std::string& strIdentity,
                                const ClockWording& wording)
{
    const PartInfo& part = session.Part();
    const ProgrammerLimits& limits = session.Limits();
    std::string strText =
        "Signature " + SignatureText(session.ReadSignature()) + ": " + part.pszName + SameSignatureNote(part) + "\n";
    if (!limits.strSignatureFrom.empty())
        strText += "  answered by " + limits.strWho + " from " + limits.strSignatureFrom +
                   ", not read from the chip's signature row\n";
    strText += "Flash: " + FlashText(part) + "\n";
    if (limits.nLastFlashByte)
        strText += "  " + ReachText(limits, part.FlashBytes()) + "\n";
    strText += "EEPROM: " + EepromText(part) + "\n";
    if (!limits.strEepromWhy.empty())
        strText += "  " + limits.strEepromWhy + "\n";
    if (!strIdentity.empty())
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
        strText += LockText(session, operations);
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent && Can(limits, Ability::FuseReads))
            strText += FuseLine(part, byte, operations.ReadFuse(byte)) + "\n";
    }
    if (!part.HasFuses())
        strText += "Fuses: none on this part\n";
    return strText + ClockLines(session.Clock(), session.Programmer(), wording);
}
