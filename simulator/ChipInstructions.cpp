/*
 * Turns a four-byte frame into the instruction it is for one chip, from the frame and the chip's
 * row alone, so nothing is remembered between calls. DecodeInstruction first has IsKnownOpcode
 * refuse the first bytes the row does not offer, then goes by the first byte, and by the second
 * where instructions share a first. The result is only a kind: which fuse byte is meant comes from
 * passing the same frame to ReadFuseByte or WrittenFuseByte.
 */
#include "ChipInstructions.h"

#include <algorithm>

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

constexpr BYTE kEnableCode = 0x53;
// Chip erase: AC 100x xxxx.
constexpr SecondByte kErase{0x80, 0xE0};

// The fuse searches below try the cells in this order and stop at the first match.
constexpr std::array<FuseByte, kFuseBytes> kFuseByteOrder = {FuseByte::Low, FuseByte::High, FuseByte::Extended};

// A fuse or lock read of the chip starts with this byte.
bool IsReadOpcode(const ChipFacts& chip, BYTE byOpcode)
{
    // A row's byReadOpcode is 0x58 by default even if its lock bits cannot be read, so bReadable
    // has to be tested too.
    if (chip.lock.bReadable && chip.lock.byReadOpcode == byOpcode)
        return true;
    // A cell's opcode defaults to 0; without the bPresent test an absent cell could make a first
    // byte of 0x00 known.
    return std::ranges::any_of(chip.fuses,
                               [&](const FuseCell& fuse) { return fuse.bPresent && fuse.byReadOpcode == byOpcode; });
}

}  // namespace

// Judges the first byte alone, so true does not promise that the frame decodes: 0xAC is known for
// every row, but its second byte may still match nothing.
bool IsKnownOpcode(const ChipFacts& chip, BYTE byOpcode)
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
        return chip.WritesPages();
    case kOpcodeExtendedAddress:
        return chip.bLoadsExtendedAddress;
    case kOpcodeLoadEepromPage:
    case kOpcodeWriteEepromPage:
        return chip.nEepromPageBytes != 0;
    case kOpcodePoll:
        return chip.bPollsReady;
    case kOpcodeCalibration:
        return chip.nCalibrationBytes != 0;
    default:
        return IsReadOpcode(chip, byOpcode);
    }
}

// Cells may share a read opcode and are then told apart by the second byte; a cell with code 0 and
// mask 0 accepts any second byte.
std::optional<FuseByte> ReadFuseByte(const ChipFacts& chip, const Frame& frame)
{
    for (FuseByte byte : kFuseByteOrder) {
        const FuseCell& fuse = chip.Fuse(byte);
        if (fuse.bPresent && fuse.byReadOpcode == frame[0] && fuse.readSecond.Matches(frame[1]))
            return byte;
    }
    return std::nullopt;
}

// Does not rule out the enable and erase codes itself; DecodeInstruction tests those before it
// calls this.
std::optional<FuseByte> WrittenFuseByte(const ChipFacts& chip, const Frame& frame)
{
    for (FuseByte byte : kFuseByteOrder) {
        const FuseCell& fuse = chip.Fuse(byte);
        if (fuse.bPresent && frame[0] == kOpcodeLong && fuse.writeSecond.Matches(frame[1]))
            return byte;
    }
    return std::nullopt;
}

bool ReadsLockBits(const ChipFacts& chip, const Frame& frame)
{
    return chip.lock.bReadable && frame[0] == chip.lock.byReadOpcode && chip.lock.readSecond.Matches(frame[1]);
}

std::optional<Instruction> DecodeInstruction(const ChipFacts& chip, const Frame& frame)
{
    if (!IsKnownOpcode(chip, frame[0]))
        return std::nullopt;
    switch (frame[0]) {
    case kOpcodeLong:
        if (frame[1] == kEnableCode)
            return Instruction::ProgrammingEnable;
        // The mask looks at the top three bits only, so 0x80 to 0x9F all erase; 0x53 gives 0x40
        // under it and cannot be taken for an erase.
        if (kErase.Matches(frame[1]))
            return Instruction::ChipErase;
        // Tested before the lock write, so a second byte that fits both patterns is a fuse write.
        // The default lock pattern takes whatever is left of 0xE0 to 0xFF.
        if (WrittenFuseByte(chip, frame))
            return Instruction::WriteFuse;
        if (chip.lock.writeSecond.Matches(frame[1]))
            return Instruction::WriteLockBits;
        return std::nullopt;
    case kOpcodeReadLow:
    case kOpcodeReadHigh:
        return Instruction::ReadFlash;
    case kOpcodeWriteLow:
    case kOpcodeWriteHigh:
        // The same two opcodes fill the page buffer on a part with pages and write the flash
        // directly on one without.
        return chip.WritesPages() ? Instruction::LoadFlashPage : Instruction::WriteFlash;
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
        // Where the fuse read and the lock read are one frame, the kind is ReadFuse; a caller has
        // to ask ReadsLockBits as well to learn that the frame also reads the lock bits.
        if (ReadFuseByte(chip, frame))
            return Instruction::ReadFuse;
        if (ReadsLockBits(chip, frame))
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

// ProgrammingEnable is the one kind that is neither a read nor a write. A kind added to the enum
// gets false here and in IsRead until it is listed.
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
