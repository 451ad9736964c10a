// The serial programming instructions a simulated chip knows, decoded from
// the four bytes of a frame by the rules of its own row (ChipFacts): the
// design's part writes flash a byte at a time with 40/48, the newer parts
// load a page buffer with them and write it with 4C; the fuse, lock read,
// calibration, EEPROM page, RDY/BSY and Load Extended Address (4D)
// instructions exist only where the row has them, and each second byte is
// decoded as the chip's own table prints it.
#pragma once

#include "ChipFacts.h"

#include <array>
#include <cstddef>
#include <optional>

namespace simulator {

enum class Instruction {
    ProgrammingEnable,
    ChipErase,
    ReadFlash,
    WriteFlash,
    WriteLockBits,
    ReadSignature,
    ReadEeprom,
    WriteEeprom,
    LoadFlashPage,
    WriteFlashPage,
    LoadEepromPage,
    WriteEepromPage,
    PollReady,
    ReadFuse,
    WriteFuse,
    ReadLockBits,
    ReadCalibration,
    LoadExtendedAddress,
};
inline constexpr std::size_t kInstructionKinds = 18;

using Frame = std::array<BYTE, 4>;

// Whether the part answers a frame that starts with this byte at all.
bool IsKnownOpcode(const ChipFacts& chip, BYTE byOpcode);
// nullopt: a known opcode with bytes that make no instruction of the part.
std::optional<Instruction> DecodeInstruction(const ChipFacts& chip, const Frame& frame);
// The fuse byte a fuse read or write names.
std::optional<FuseByte> ReadFuseByte(const ChipFacts& chip, const Frame& frame);
std::optional<FuseByte> WrittenFuseByte(const ChipFacts& chip, const Frame& frame);
// Whether the frame is the chip's lock read (on the AT90S2323, AT90S2343
// and AT90S8535 the same frame as their fuse read).
bool ReadsLockBits(const ChipFacts& chip, const Frame& frame);
// Reads answer in the fourth byte; everything else only echoes.
bool IsRead(Instruction kind);
// Instructions that change memory or a buffer, and are lost while busy.
bool IsWrite(Instruction kind);

}  // namespace simulator
