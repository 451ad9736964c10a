// The commands of quorix-cli about parts and their fuses: the table of
// parts and cables, info (its text is the core's, ChipReport), fuses and
// write-fuses.
#include "ChipProtection.h"
#include "ChipReport.h"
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

// A fuse value as a user types it: 0x and one or two hex digits, or a
// decimal number up to 255. A leading 0 is no octal and a sign is no
// value: either would write a byte the user did not mean.
std::optional<BYTE> ParseFuseValue(const std::string& strValue)
{
    // A bare "0x" is only two characters long, so it counts as decimal and is refused below for
    // its 'x'.
    const bool bHex = strValue.size() > 2 && (strValue.starts_with("0x") || strValue.starts_with("0X"));
    const std::string strDigits = bHex ? strValue.substr(2) : strValue;
    const char* pszAllowed = bHex ? "0123456789abcdefABCDEF" : "0123456789";
    // These checks come before std::stoul, which would itself skip leading blanks, accept a sign,
    // stop quietly at a stray character, and throw when there is no digit or the number is too
    // large. With at most three plain digits left, none of that can happen. "0" passes and "010"
    // is refused, while "0x0A" passes because the leading-zero rule is for decimal only.
    if (strDigits.empty() || strDigits.size() > (bHex ? 2U : 3U) ||
        strDigits.find_first_not_of(pszAllowed) != std::string::npos ||
        (!bHex && strDigits.size() > 1 && strDigits[0] == '0'))
        return std::nullopt;
    const unsigned long nValue = std::stoul(strDigits, nullptr, bHex ? 16 : 10);
    // Only a decimal can fail here: two hex digits end at 0xFF, but three decimal digits reach
    // 999, so "256" is refused instead of being cut down to 0.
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
        // The order of FuseByte stands in for progress. WriteFuses walks the same std::map, sorted
        // by key, so a byte that compares lower than current has already been written and
        // verified, and a higher one has not been touched. With all three given and High current,
        // Low is reported as written and Extended as not written. Writing in another order would
        // make this note untrue.
        const std::string strState = byte < current    ? strName + "written and read back"
                                     : byte == current ? (strCurrent.empty() ? std::string() : strName + strCurrent)
                                                       : strName + "not written";
        if (!strState.empty())
            strNote += (strNote.empty() ? "" : ", ") + strState;
    }
    return strNote;
}

// write-fuses main.elf: the bytes of its fuse section, low first; what is
// wrong with them, or nothing.
std::string FuseValuesOfFile(const CMemoryImage& section, const PartInfo& part, const std::string& strFile,
                             std::map<FuseByte, BYTE>& values)
{
    // The position in the section is the FuseByte value. A position the file does not name is
    // skipped, so that fuse stays out of values and is not written. An empty section leaves values
    // as it was, and WriteFuses then turns to the arguments.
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

}  // namespace

namespace {

// write-fuses low=0xE2 high=0xD9: the values, or what is wrong with them.
std::string FuseValuesOfArguments(const std::vector<std::string>& arguments, const PartInfo& part,
                                  std::map<FuseByte, BYTE>& values)
{
    for (const std::string& strArgument : arguments) {
        const std::size_t nEquals = strArgument.find('=');
        // A missing '=' and an unknown name both end as nullopt, so one message covers them. It
        // also means nEquals is a real position wherever byte is set, which the substr for the
        // value relies on.
        const std::optional<FuseByte> byte =
            nEquals == std::string::npos ? std::nullopt : ParseFuseByteName(strArgument.substr(0, nEquals));
        if (!byte)
            return "write-fuses takes low=0xNN, high=0xNN or ext=0xNN, not '" + strArgument + "'";
        // Everything after the first '=' is the value, so "low=1=2" is refused for "1=2", and
        // "low=" for an empty value.
        const std::optional<BYTE> byValue = ParseFuseValue(strArgument.substr(nEquals + 1));
        if (!byValue)
            return "'" + strArgument + "': a fuse value is one byte, in hex as 0x62 or in decimal as 98";
        if (!part.Fuse(*byte).bPresent)
            return Format("the %s has no %s fuse", part.pszName, FuseByteName(*byte));
        // Without this check the later value would silently replace the earlier one in the map.
        // The test is on the decoded fuse, not on the text typed.
        if (values.contains(*byte))
            return Format("the %s fuse is given twice", FuseByteName(*byte));
        values[*byte] = *byValue;
    }
    return {};
}

}  // namespace

int CCliSession::ListCables()
{
    const auto list = [this](const CableInfo& cable, const char* pszKind) {
        // The cable in use is recognised by name alone, both here and in the search at the end
        // that decides whether it needs a row of its own.
        const bool bInUse = cable.strName == m_cables.cable.strName;
        std::fprintf(m_pOut, "%c %-14s %s%s\n", bInUse ? '*' : ' ', cable.strName.c_str(), cable.PinsText().c_str(),
                     pszKind);
    };
    // The default is found by address, so the loop has to bind by reference: a copy of the cable
    // would never equal &DefaultCable().
    for (const CableInfo& cable : Cables())
        list(cable, &cable == &DefaultCable() ? "  (default)" : "");
    for (const CableInfo& cable : m_cables.custom)
        list(cable, "  (settings)");
    // A cable in use that is neither built in nor among the custom ones has had no row so far. It
    // gets one here, since otherwise the list would show no '*' at all.
    if (FindCable(m_cables.cable.strName) == nullptr &&
        std::none_of(m_cables.custom.begin(), m_cables.custom.end(),
                     [this](const CableInfo& cable) { return cable.strName == m_cables.cable.strName; }))
        list(m_cables.cable, "  (--cable-pins)");
    return kExitDone;
}

int CCliSession::ListProgrammers()
{
    // Each kind gets its line even when nothing of that kind is attached; attached programmers
    // follow, indented beneath it.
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
        // The values shown are the factory ones from the parts table; no chip is read for this
        // list. A part with none of the three fuses shows "none".
        for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
            if (part.Fuse(byte).bPresent)
                strFuses +=
                    (strFuses.empty() ? "" : " ") + Format("%s=0x%02X", FuseByteName(byte), part.Fuse(byte).byFactory);
        }
        const std::string strFlash = part.WritesPages()
                                         ? Format("%u B (%u words)", part.FlashBytes(), part.nFlashPageWords)
                                         : Format("%u B (bytes)", part.FlashBytes());
        // A page size of 0 marks an EEPROM without pages, shown as "(bytes)".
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
    const std::string strText =
        ChipInformationText(context.m_session, context.m_operations, context.m_pConnection->Identity(),
                            {m_options.m_nSckKHz != 0, "; --chip-clock HZ names it"});
    // Asked after the text is built and before it is printed, so that values gathered from a chip
    // that dropped out on the way are not shown as its own.
    if (!context.m_session.StillAnswering())
        return StoppedAnswering("nothing is shown");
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
    // Both refusals come before the first ReadFuse and count as usage errors, not as a failure of
    // the chip.
    if (!Can(context.m_session.Limits(), Ability::FuseReads))
        return Error(kExitUsage, "fuses: " + CannotText(context.m_session.Limits(), Ability::FuseReads));
    std::string strText;
    // The lines are collected, not printed one by one, because StillAnswering is asked only after
    // the last read and a failure must leave no values on the output.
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

// Does not look at m_bForce itself. WriteFuses calls it after the refusal of dangerous settings,
// which returns unless --force is given.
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
    // A clock mask of 0 means the part has no clock bits in a fuse. Values that touch neither the
    // clock byte nor the byte holding ckdiv8 cannot change the clock, so they are not held up
    // here: if both lie in Low, writing High alone returns at once.
    const bool bTouchesClock = (part.clock.byMask != 0 && values.contains(part.clock.byte)) ||
                               (part.clock.ckdiv8.bPresent && values.contains(part.clock.ckdiv8.byte));
    if (!bTouchesClock)
        return {};
    // The clock may depend on more than one byte, so the new values are laid over the session's
    // clock fuses and the combination is judged. A byte that is not being written keeps the
    // session's value.
    FuseBytes fuses = context.m_session.ClockFuses();
    for (const auto& [byte, byValue] : values)
        fuses[static_cast<std::size_t>(byte)] = byValue;
    const std::optional<ClockReach> reach = ClockOutOfReach(part, fuses, m_options.m_programmer);
    return reach ? ClockReachText(part, *reach, m_options.m_programmer) : std::string();
}

// Every check runs before the first WriteFuse, so any refusal leaves the chip's fuses as they
// were. A new check belongs above the write loop for the same reason.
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
    // The arguments are read as NAME=VALUE only when the image is empty; a file's fuse section is
    // never mixed with them.
    if (context.m_image.Size() == 0) {
        if (const std::string strError = FuseValuesOfArguments(m_options.m_arguments, part, values); !strError.empty())
            return Error(kExitUsage, strError);
    }
    // Unlike the two checks that follow, this one does not ask for m_bForce.
    if (const std::string strText =
            RefusalText(part, values, ReservedSettings, "\n--force does not write these: no chip takes them");
        !strText.empty())
        return Error(kExitUsage, strText);
    if (const std::string strText = RefusalText(part, values, DangerousSettings, "\n--force writes them anyway");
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
        // Set anew before each write, so that while it runs the note counts earlier bytes as done,
        // this one as doubtful and later ones as untouched.
        m_strStopNote =
            "the chip is powered down; " + FuseWritesNote(values, byte, "being written (it may not have taken)");
        // The empty text leaves the current byte out of the note, because FuseFailed reports that
        // one itself.
        if (!context.m_operations.WriteFuse(byte, byValue, &readBack[byte]))
            return FuseFailed(context, byte, byValue, FuseWritesNote(values, byte, {}));
    }
    // After the last write no byte is in doubt, and a note left standing would still say that one
    // is.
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
    // Only a verify error has a byte read back to compare; any other failure is reported under the
    // fuse's name without going into bits.
    if (failure.failure != Failure::VerifyError)
        return Failed(context, (std::string(FuseByteName(byte)) + " fuse").c_str());
    const PartInfo& part = context.m_session.Part();
    std::string strBits;
    // The XOR marks the bits that differ, and the mask drops those the part does not implement,
    // whose reading means nothing. Writing 0xE2 and reading 0x62 gives 0x80, so if bit 7 is
    // implemented, only its name is listed. The loop names bits from 7 down to 0.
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
