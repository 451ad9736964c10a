/*
 * Turns a part's lock byte, signature answer and fuse names into one common form and into
 * messages. Lock bits become a mask with 1 for programmed, whatever their place in the part's own
 * byte, and LockedText reads that same mask. EesaveBit finds the fuse by name in the part's row,
 * and ErasedKeepingEepromText builds on its result.
 */
#include "ChipProtection.h"

#include "Fuses.h"

#include <cstring>
#include <iterator>

namespace {
constexpr std::size_t kBootLockBits = 4;  // BLB01, BLB02, BLB11, BLB12 above LB1 and LB2
}  // namespace

BYTE ProgrammedLockBits(const PartInfo& part, BYTE byLockByte)
{
    // Each bit read where the part's row puts it, told in the newer parts'
    // order: LB1, LB2, BLB01, BLB02, BLB11, BLB12 from bit 0 up.
    static const char* const s_apszOrder[] = {"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12"};
    BYTE byProgrammed = 0;
    for (std::size_t nBit = 0; nBit < std::size(s_apszOrder); ++nBit) {
        const BYTE byMask = LockBitMask(part, s_apszOrder[nBit]);
        // A mask of 0 means the part lacks the bit; untested, it would pass as programmed, since
        // anything & 0 is 0. With LB1 and LB2 in bits 0 and 1, 0xFC gives 0x03.
        if (byMask != 0 && (byLockByte & byMask) == 0)
            byProgrammed = static_cast<BYTE>(byProgrammed | (1U << nBit));
    }
    return byProgrammed;
}

BYTE LockBitsShownBySignature(const PartInfo& part, const Signature& signature)
{
    return part.bAnswersWhenLocked && signature == part.lockedSignature ? static_cast<BYTE>(kLockBit1 | kLockBit2)
                                                                        : BYTE{0};
}

std::string LockedText(const PartInfo& part, BYTE byProgrammed)
{
    static const char* const s_apszBootLocks[kBootLockBits] = {"BLB01", "BLB02", "BLB11", "BLB12"};
    std::string strBits;
    const auto add = [&strBits](const char* pszName) {
        strBits += (strBits.empty() ? "" : ", ") + std::string(pszName);
    };
    if ((byProgrammed & kLockBit1) != 0)
        add("LB1");
    if ((byProgrammed & kLockBit2) != 0)
        add("LB2");
    for (std::size_t nBit = 0; nBit < kBootLockBits; ++nBit) {
        // Boot locks start at bit 2: 0x07 names LB1, LB2 and BLB01.
        if (((byProgrammed >> (nBit + 2)) & 1) != 0)
            add(s_apszBootLocks[nBit]);
    }
    return std::string("the ") + part.pszName + " is locked (" + strBits + " programmed): it takes no writes" +
           ((byProgrammed & kLockBit2) != 0 ? " and shows none of its memory" : "") + " until it is erased";
}

FuseBit EesaveBit(const PartInfo& part)
{
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        const FuseByteInfo& fuse = part.Fuse(byte);
        // An absent fuse byte is skipped by the loop condition, and unnamed bits hold null, which
        // strcmp must not get.
        for (int nBit = 0; fuse.bPresent && nBit < 8; ++nBit) {
            const char* pszName = fuse.bitNames[static_cast<std::size_t>(nBit)];
            if (pszName != nullptr && std::strcmp(pszName, "EESAVE") == 0)
                return {true, byte, nBit};
        }
    }
    return {};
}

std::string ErasedKeepingEepromText(const PartInfo& part)
{
    // Call only for a part that has EESAVE; otherwise the text would name a default bit.
    const FuseBit bit = EesaveBit(part);
    return "Flash erased; the EEPROM kept its data because EESAVE (" + std::string(FuseByteName(bit.byte)) +
           " fuse bit " + std::to_string(bit.nBit) + ") is programmed.";
}
