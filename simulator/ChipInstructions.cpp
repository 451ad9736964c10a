#include "ChipInstructions.h"

namespace simulator {

namespace {

constexpr BYTE kOpcodeLong = 0xAC;  // enable, erase, lock and fuse writes
constexpr BYTE kOpcodeReadLow = 0x20;
constexpr BYTE kOpcodeReadHigh = 0x28;
constexpr BYTE kOpcodeWriteLow = 0x40;
constexpr BYTE kOpcodeWriteHigh = 0x48;
constexpr BYTE kOpcodeWritePage = 0x4C;
constexpr BYTE kOpcodeExtendedAddress = 0x4D;
constexpr BYTE kOpcodeSignature = 0x30;
constexpr BYTE kOpcodeCalibration = 0x38;
constexpr BYTE kOpcodeReadEeprom = 0xA0;
constexpr BYTE kOpcodeWriteEeprom = 0xC0;
constexpr BYTE kOpcodeLoadEepromPage = 0xC1;
constexpr BYTE kOpcodeWriteEepromPage = 0xC2;
constexpr BYTE kOpcodePoll = 0xF0;
constexpr BYTE kOpcodeReadFuseLow = 0x50;   // and the extended fuse
constexpr BYTE kOpcodeReadFuseHigh = 0x58;  // and the lock byte

constexpr BYTE kEnableCode = 0x53;
constexpr BYTE kLongKindMask = 0xE0;
constexpr BYTE kEraseKind = 0x80;
constexpr BYTE kLockKind = 0xE0;
constexpr std::array<BYTE, 2> kReadLockCode = {0x58, 0x00};

}  // namespace

bool IsKnownOpcode(const PartInfo& part, BYTE byOpcode)
{
    switch (byOpcode) {
    case kOpcodeLong:
    case kOpcodeReadLow:
    case kOpcodeReadHigh:
    case kOpcodeWriteLow:
    case kOpcodeWriteHigh:
    case kOpcodeSignature:
    case kOpcodeReadEeprom:
    case kOpcodeWriteEeprom:
        return true;
    case kOpcodeWritePage:
        return part.WritesPages();
    case kOpcodeExtendedAddress:
        return part.ExtendsAddress();
    case kOpcodeLoadEepromPage:
    case kOpcodeWriteEepromPage:
        return part.nEepromPageBytes != 0;
    case kOpcodePoll:
        return part.bPollsReady;
    case kOpcodeCalibration:
        return part.nCalibrationBytes != 0;
    case kOpcodeReadFuseLow:
        return part.HasFuses();
    case kOpcodeReadFuseHigh:
        return part.HasFuses() || part.bLockReadable;
    default:
        return false;
    }
}

std::optional<FuseByte> ReadFuseByte(const PartInfo& part, const Frame& frame)
{
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        const FuseByteInfo& info = part.Fuse(byte);
        if (info.bPresent && info.readCode[0] == frame[0] && info.readCode[1] == frame[1])
            return byte;
    }
    return std::nullopt;
}

std::optional<FuseByte> WrittenFuseByte(const PartInfo& part, const Frame& frame)
{
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        const FuseByteInfo& info = part.Fuse(byte);
        // The AT90S parts carry the bits in the second byte itself.
        const BYTE byCode = info.bInSecondByte ? static_cast<BYTE>(frame[1] & ~info.byWriteMask) : frame[1];
        if (info.bPresent && frame[0] == kOpcodeLong && info.byWriteCode == byCode)
            return byte;
    }
    return std::nullopt;
}

std::optional<Instruction> DecodeInstruction(const PartInfo& part, const Frame& frame)
{
    if (!IsKnownOpcode(part, frame[0]))
        return std::nullopt;
    switch (frame[0]) {
    case kOpcodeLong:
        if (frame[1] == kEnableCode)
            return Instruction::ProgrammingEnable;
        if ((frame[1] & kLongKindMask) == kEraseKind)
            return Instruction::ChipErase;
        if ((frame[1] & kLongKindMask) == kLockKind)
            return Instruction::WriteLockBits;
        if (WrittenFuseByte(part, frame))
            return Instruction::WriteFuse;
        return std::nullopt;
    case kOpcodeReadLow:
    case kOpcodeReadHigh:
        return Instruction::ReadFlash;
    case kOpcodeWriteLow:
    case kOpcodeWriteHigh:
        return part.WritesPages() ? Instruction::LoadFlashPage : Instruction::WriteFlash;
    case kOpcodeWritePage:
        return Instruction::WriteFlashPage;
    case kOpcodeExtendedAddress:
        return Instruction::LoadExtendedAddress;
    case kOpcodeSignature:
        return Instruction::ReadSignature;
    case kOpcodeCalibration:
        return Instruction::ReadCalibration;
    case kOpcodeReadEeprom:
        return Instruction::ReadEeprom;
    case kOpcodeWriteEeprom:
        return Instruction::WriteEeprom;
    case kOpcodeLoadEepromPage:
        return Instruction::LoadEepromPage;
    case kOpcodeWriteEepromPage:
        return Instruction::WriteEepromPage;
    case kOpcodePoll:
        return Instruction::PollReady;
    default:
        if (ReadFuseByte(part, frame))
            return Instruction::ReadFuse;
        if (part.bLockReadable && frame[0] == kReadLockCode[0] && frame[1] == kReadLockCode[1])
            return Instruction::ReadLockBits;
        return std::nullopt;
    }
}

bool IsRead(Instruction kind)
{
    switch (kind) {
    case Instruction::ReadFlash:
    case Instruction::ReadSignature:
    case Instruction::ReadEeprom:
    case Instruction::PollReady:
    case Instruction::ReadFuse:
    case Instruction::ReadLockBits:
    case Instruction::ReadCalibration:
        return true;
    default:
        return false;
    }
}

bool IsWrite(Instruction kind)
{
    switch (kind) {
    case Instruction::ChipErase:
    case Instruction::WriteFlash:
    case Instruction::WriteLockBits:
    case Instruction::WriteEeprom:
    case Instruction::LoadFlashPage:
    case Instruction::WriteFlashPage:
    case Instruction::LoadEepromPage:
    case Instruction::WriteEepromPage:
    case Instruction::WriteFuse:
    case Instruction::LoadExtendedAddress:
        return true;
    default:
        return false;
    }
}

}  // namespace simulator
