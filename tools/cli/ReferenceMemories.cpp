/*
 * Maps memory names to the memories of a part and carries out reads, writes and compares on them.
 * The chip is reached through the session and the operations object; when an operation fails, its
 * LastFailure is turned into the message the user sees. Flash and EEPROM go through bulk
 * operations, while the lock, fuse and calibration bytes are handled one at a time. Fuse writes
 * first pass a chain of guards that can refuse or warn. Verify compares flash in the core, and the
 * other memories by reading them back through Read.
 */
#include "ReferenceMemories.h"

#include "ChipProtection.h"
#include "CliText.h"
#include "Fuses.h"
#include "LimitTexts.h"

#include <algorithm>
#include <utility>

namespace {

// pszName is matched exactly, case included; pszText is the wording used in messages.
struct MemoryName {
    const char* pszName;
    ReferenceMemory memory;
    const char* pszText;
};

// Each ReferenceMemory value needs a row here, because ReferenceMemoryName dereferences its search
// result without testing for the end.
constexpr MemoryName kMemoryNames[] = {
    {"flash", ReferenceMemory::Flash, "flash"},
    {"eeprom", ReferenceMemory::Eeprom, "EEPROM"},
    {"lfuse", ReferenceMemory::LowFuse, "low fuse"},
    {"hfuse", ReferenceMemory::HighFuse, "high fuse"},
    {"efuse", ReferenceMemory::ExtendedFuse, "extended fuse"},
    {"lock", ReferenceMemory::Lock, "lock byte"},
    {"signature", ReferenceMemory::Signature, "signature"},
    {"calibration", ReferenceMemory::Calibration, "calibration"},
};

// Nothing for a memory that is no fuse. Read and Write dereference the result in their fallback
// paths, so the other memories must be dealt with before these are reached.
std::optional<FuseByte> FuseOf(ReferenceMemory memory)
{
    switch (memory) {
    case ReferenceMemory::LowFuse:
        return FuseByte::Low;
    case ReferenceMemory::HighFuse:
        return FuseByte::High;
    case ReferenceMemory::ExtendedFuse:
        return FuseByte::Extended;
    default:
        break;
    }
    return std::nullopt;
}

// What the programmer must be able to do to read the memory; nothing: any
// programmer reads it (flash, the signature it answers).
std::optional<Ability> ReadAbility(ReferenceMemory memory)
{
    switch (memory) {
    case ReferenceMemory::Flash:
    case ReferenceMemory::Signature:
        return std::nullopt;
    case ReferenceMemory::Eeprom:
        return Ability::EepromReads;
    case ReferenceMemory::Lock:
        return Ability::LockReads;
    case ReferenceMemory::Calibration:
        return Ability::CalibrationReads;
    case ReferenceMemory::LowFuse:
    case ReferenceMemory::HighFuse:
    case ReferenceMemory::ExtendedFuse:
        // The three fuse bytes share the answer after the switch.
        break;
    }
    return Ability::FuseReads;
}

// The bytes of the image from 0, the erased ones too, as a memory compares.
std::string Differs(const char* pszWhat, std::size_t nAddress, BYTE byRead, BYTE byExpected)
{
    return Format("%s verify error at 0x%04zX: read 0x%02X, expected 0x%02X", pszWhat, nAddress, byRead, byExpected);
}

}  // namespace

// A name is first looked up in the table and then held against the part's row, so a known name
// such as efuse is still refused on a part without that byte. "fuse" is no table row and is
// settled before the search.
std::optional<ReferenceMemory> FindReferenceMemory(const std::string& strName, const PartInfo& part,
                                                   std::string& strError)
{
    if (strName == "fuse") {
        // The name of a part's only fuse byte.
        const bool bOne = part.Fuse(FuseByte::Low).bPresent && !part.Fuse(FuseByte::High).bPresent;
        // Only a part with a low and no high fuse byte can take the bare name; with more bytes it
        // would be ambiguous, and the message asks for the exact one.
        if (bOne)
            return ReferenceMemory::LowFuse;
        strError = part.HasFuses()
                       ? Format("the %s has more than one fuse byte: name it as lfuse, hfuse or efuse", part.pszName)
                       : Format("the %s has no fuses", part.pszName);
        return std::nullopt;
    }
    const auto* pName = std::find_if(std::begin(kMemoryNames), std::end(kMemoryNames),
                                     [&](const MemoryName& name) { return strName == name.pszName; });
    if (pName == std::end(kMemoryNames)) {
        strError = "no memory is called '" + strName + "'";
        return std::nullopt;
    }
    if (const std::optional<FuseByte> byte = FuseOf(pName->memory); byte && !part.Fuse(*byte).bPresent) {
        strError = Format("the %s has no %s fuse", part.pszName, FuseByteName(*byte));
        return std::nullopt;
    }
    if (pName->memory == ReferenceMemory::Calibration && part.nCalibrationBytes == 0) {
        strError = Format("the %s has no calibration byte", part.pszName);
        return std::nullopt;
    }
    return pName->memory;
}

const char* ReferenceMemoryName(ReferenceMemory memory)
{
    const auto* pName = std::find_if(std::begin(kMemoryNames), std::end(kMemoryNames),
                                     [&](const MemoryName& name) { return name.memory == memory; });
    return pName->pszText;
}

bool IsWritable(ReferenceMemory memory)
{
    return memory != ReferenceMemory::Signature && memory != ReferenceMemory::Calibration;
}

// The signature is three bytes on any part; the lock byte and each fuse byte fall to the default
// and count as one.
std::size_t MemorySize(ReferenceMemory memory, const PartInfo& part)
{
    switch (memory) {
    case ReferenceMemory::Flash:
        return part.FlashBytes();
    case ReferenceMemory::Eeprom:
        return part.nEepromBytes;
    case ReferenceMemory::Signature:
        return 3;
    case ReferenceMemory::Calibration:
        return part.nCalibrationBytes;
    default:
        break;
    }
    return 1;
}

// The session and the operations are held by reference and must outlive this object. onWarning is
// called without a test, so it must hold a function.
CReferenceMemories::CReferenceMemories(CChipSession& session, CChipOperations& operations, ProgrammerKind kind,
                                       std::function<void(const std::string&)> onWarning)
    : m_session(session), m_operations(operations), m_kind(kind), m_onWarning(std::move(onWarning))
{
}

// Words the failure that the operations object recorded last, so it has to be called before
// another operation can replace that record. pszWhat opens each message, and a failure without a
// case of its own gives just "... failed".
std::string CReferenceMemories::FailureText(const char* pszWhat) const
{
    const CFailureInfo& failure = m_operations.LastFailure();
    const PartInfo& part = m_session.Part();
    switch (failure.failure) {
    case Failure::VerifyError:
        return Differs(pszWhat, failure.nAddress, failure.byRead, failure.byExpected);
    case Failure::TooLarge:
        return Format("%s: the file holds more than the %s's %u bytes of flash", pszWhat, part.pszName,
                      part.FlashBytes());
    case Failure::Busy:
        return Format("%s: the %s stayed busy far past its data sheet's time; check its power and clock", pszWhat,
                      part.pszName);
    // For a locked chip, byRead carries the lock byte, from which LockedText words the reason.
    case Failure::Locked:
        return Format("%s: %s; erase it first (-e) to clear the lock bits", pszWhat,
                      LockedText(part, failure.byRead).c_str());
    case Failure::StoppedAnswering:
        return Format(
            "%s: the chip stopped answering (its echo or its signature no longer came back); check that "
            "it is powered and seated, and the programmer's connection",
            pszWhat);
    case Failure::Cannot:
        return Format("%s: %s Nothing was changed", pszWhat, failure.strText.c_str());
    case Failure::OutOfReach:
        return Format("%s: the file holds data from 0x%04X on, but %s; nothing was written", pszWhat, failure.nAddress,
                      failure.strText.c_str());
    default:
        break;
    }
    return Format("%s failed", pszWhat);
}

// Most paths derive the result from strError, so it must be empty on entry: text left from an
// earlier call would turn a good read into a failure. The bytes are cleared first, but after a
// failure they may hold values that must not be used.
bool CReferenceMemories::Read(ReferenceMemory memory, std::vector<BYTE>& bytes, std::string& strError)
{
    const PartInfo& part = m_session.Part();
    bytes.clear();
    // An ability the programmer lacks is refused here, before any read is tried.
    if (const std::optional<Ability> ability = ReadAbility(memory); ability && !Can(m_session.Limits(), *ability)) {
        strError = Format("%s read: %s", ReferenceMemoryName(memory), CannotText(m_session.Limits(), *ability).c_str());
        return false;
    }
    switch (memory) {
    case ReferenceMemory::Flash:
        if (!m_operations.ReadFlash(bytes, part.FlashBytes()))
            strError = FailureText("flash read");
        return strError.empty();
    case ReferenceMemory::Eeprom:
        if (!m_operations.ReadEeprom(bytes, part.nEepromBytes))
            strError = FailureText("EEPROM read");
        return strError.empty();
    case ReferenceMemory::Signature:
        bytes.assign(m_session.ReadSignature().begin(), m_session.ReadSignature().end());
        break;
    case ReferenceMemory::Calibration:
        // Calibration bytes are read one address at a time from 0: a part with four gives
        // addresses 0 to 3, in that order.
        for (BYTE byAddress = 0; byAddress < part.nCalibrationBytes; ++byAddress)
            bytes.push_back(m_operations.ReadCalibration(byAddress));
        break;
    case ReferenceMemory::Lock:
        if (!part.bLockReadable) {
            strError = Format("the %s's lock bits cannot be read", part.pszName);
            return false;
        }
        bytes.push_back(m_operations.ReadLockBits());
        break;
    default:
        bytes.push_back(m_operations.ReadFuse(*FuseOf(memory)));
        break;
    }
    // A chip that no longer drives MISO reads 0xFF everywhere.
    if (!m_session.StillAnswering())
        strError = FailureText((std::string(ReferenceMemoryName(memory)) + " read").c_str());
    // Flash and EEPROM have returned above, so the check for an answering chip covers the
    // signature, calibration, lock and fuse bytes, whose values alone cannot show a dead line.
    return strError.empty();
}

// The memory must be one that IsWritable accepts, since the signature and calibration have no
// branch here. For lock and fuse bytes the image must hold a byte at index 0. As in Read, strError
// must be empty on entry.
bool CReferenceMemories::Write(ReferenceMemory memory, const CMemoryImage& image, bool bVerify, bool bForceFuses,
                               std::string& strError)
{
    m_bRefused = false;
    switch (memory) {
    case ReferenceMemory::Flash:
        // Both tests come before programming starts, so a file that is too large or partly out of
        // reach leaves the flash as it was and counts as refused.
        if (!m_operations.Fits(image) || !m_operations.WithinReach(image)) {
            m_bRefused = true;
            strError = FailureText("flash write");
            return false;
        }
        if (!m_operations.ProgramFlash(image)) {
            strError = FailureText("flash write");
            return false;
        }
        // The short "flash" makes the message read "flash verify error at 0x0010: ...".
        if (bVerify && !m_operations.VerifyFlash(image)) {
            strError = FailureText("flash");
            return false;
        }
        return true;
    case ReferenceMemory::Eeprom:
        // Size counts from address 0 to the last byte given, so an image of 600 bytes on a
        // 512-byte EEPROM is reported as data up to byte 599.
        if (image.Size() > m_session.Part().nEepromBytes) {
            m_bRefused = true;
            strError = Format("EEPROM data up to byte %zu, but the %s's EEPROM has %u bytes", image.Size() - 1,
                              m_session.Part().pszName, m_session.Part().nEepromBytes);
            return false;
        }
        if (!m_operations.WriteEeprom(image))
            strError = FailureText("EEPROM");
        return strError.empty();
    case ReferenceMemory::Lock:
        // A lock bit goes from 1 to 0 by a write but not back: with 0xFC in the chip, writing 0xFF
        // still reads 0xFC. That mismatch gets its own text, which points to the chip erase.
        if (!m_operations.WriteLockByte(image.bytes[0])) {
            const CFailureInfo& failure = m_operations.LastFailure();
            strError = failure.failure == Failure::VerifyError
                           ? Format(
                                 "lock byte verify error: read 0x%02X after 0x%02X was written (on the bits the %s "
                                 "has: a programmed lock bit is cleared by a chip erase only, -e)",
                                 failure.byRead, failure.byExpected, m_session.Part().pszName)
                           : FailureText("lock byte write");
        }
        return strError.empty();
    default:
        break;
    }
    return WriteFuse(*FuseOf(memory), image.bytes[0], bForceFuses, strError);
}

// The guards run from the strictest to the mildest: a missing ability and reserved values stop the
// write in any case, a cut-off or a clock out of reach stops it unless bForce is set, and a clock
// the board must supply only warns. The fuse is written after all of them have passed.
bool CReferenceMemories::WriteFuse(FuseByte byte, BYTE byValue, bool bForce, std::string& strError)
{
    const PartInfo& part = m_session.Part();
    if (!Can(m_session.Limits(), Ability::FuseWrites)) {
        strError = Format("%s fuse write: %s Nothing was written", FuseByteName(byte),
                          CannotText(m_session.Limits(), Ability::FuseWrites).c_str());
        return false;
    }
    // Runs one guard function and joins its findings with "; ", each opened by the fuse and its
    // value, as in "low fuse 0x62 ...". An empty text means the guard has no objection.
    const auto findings = [&](std::vector<std::string> (*pfnGuard)(const PartInfo&, FuseByte, BYTE)) {
        std::string strText;
        for (const std::string& strFinding : pfnGuard(part, byte, byValue))
            strText +=
                Format("%s%s fuse 0x%02X ", strText.empty() ? "" : "; ", FuseByteName(byte), byValue) + strFinding;
        return strText;
    };
    // bForce is deliberately not consulted here, unlike in the two checks that follow.
    if (const std::string strReserved = findings(ReservedSettings); !strReserved.empty()) {
        m_bRefused = true;
        strError = "refusing to write: " + strReserved + "; nothing forces such a value";
        return false;
    }
    if (const std::string strCutOff = findings(CutOffSettings); !strCutOff.empty()) {
        if (!bForce) {
            m_bRefused = true;
            strError = "refusing to write: " + strCutOff + "; -x force writes it anyway";
            return false;
        }
        m_onWarning("writing as -x force asks, although the " + strCutOff);
    }
    // The clock depends on the fuse bytes together, so the new value is put among the session's
    // others and the whole set is judged. The FuseByte value serves as the index into that set.
    FuseBytes fuses = m_session.ClockFuses();
    fuses[static_cast<std::size_t>(byte)] = byValue;
    if (const std::optional<ClockReach> reach = ClockOutOfReach(part, fuses, m_kind)) {
        const std::string strReach =
            Format("%s fuse 0x%02X: the ", FuseByteName(byte), byValue) + ClockReachText(part, *reach, m_kind);
        if (!bForce) {
            m_bRefused = true;
            strError = "refusing to write: " + strReach + "; -x force writes it anyway";
            return false;
        }
        m_onWarning("writing as -x force asks, although with the " + strReach);
    }
    // A board description gives the bytes its board runs on: a crystal is
    // the board's to have.
    if (const std::string strClock = findings(ClockSettings); !strClock.empty())
        m_onWarning("the " + strClock);
    // A mismatch is worded here because the general verify text names an address, which says
    // nothing for a single fuse byte.
    if (!m_operations.WriteFuse(byte, byValue)) {
        const CFailureInfo& failure = m_operations.LastFailure();
        strError = failure.failure == Failure::VerifyError
                       ? Format("%s fuse verify error: read 0x%02X after 0x%02X was written", FuseByteName(byte),
                                failure.byRead, byValue)
                       : FailureText((std::string(FuseByteName(byte)) + " fuse write").c_str());
    }
    return strError.empty();
}

// Flash is compared by the core; any other memory is read whole and compared here, byte by byte,
// up to the first difference. strError must be empty on entry, as the flash path and Read take
// their result from it.
bool CReferenceMemories::Verify(ReferenceMemory memory, const CMemoryImage& image, std::string& strError)
{
    const PartInfo& part = m_session.Part();
    if (memory == ReferenceMemory::Flash) {
        if (!m_operations.Fits(image) || !m_operations.VerifyFlash(image))
            strError = FailureText("flash");
        return strError.empty();
    }
    // This limit also keeps the index into the bytes read within range in the loop below.
    if (image.Size() > MemorySize(memory, part)) {
        strError = Format("the file holds %zu bytes, but the %s's %s has %zu", image.Size(), part.pszName,
                          ReferenceMemoryName(memory), MemorySize(memory, part));
        return false;
    }
    std::vector<BYTE> bytes;
    if (!Read(memory, bytes, strError))
        return false;
    // Fuse and lock bytes are compared on the bits the part has: the others
    // read as the chip pleases, and board files write them either way.
    BYTE byMask = 0xFF;
    // With a mask of 0x07, a read 0xFD matches an expected 0x05: they differ by 0xF8, and none of
    // those bits is in the mask. Memories other than fuses and lock keep 0xFF, so each bit counts.
    if (const std::optional<FuseByte> byte = FuseOf(memory))
        byMask = ImplementedBits(part, *byte);
    else if (memory == ReferenceMemory::Lock)
        byMask = LockByteMask(part);
    for (std::size_t n = 0; n < image.Size(); ++n) {
        // Addresses the file does not name are skipped, whatever the chip holds there.
        if (image.Names(n) && ((bytes[n] ^ image.bytes[n]) & byMask) != 0) {
            strError = Differs(ReferenceMemoryName(memory), n, bytes[n], image.bytes[n]);
            return false;
        }
    }
    return true;
}
