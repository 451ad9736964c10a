// The serial programming instructions a simulated chip knows, decoded from
// the four bytes of a frame by the rules of its row in the parts table: the
// design's part writes flash a byte at a time with 40/48, the newer parts
// load a page buffer with them and write it with 4C; the fuse, lock read,
// calibration, EEPROM page and RDY/BSY instructions exist only where the
// row has them, and Load Extended Address (4D) only on a part with more
// than 64K words of flash.
#pragma once

#include "Parts.h"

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
bool IsKnownOpcode(const PartInfo& part, BYTE byOpcode);
// nullopt: a known opcode with bytes that make no instruction of the part.
std::optional<Instruction> DecodeInstruction(const PartInfo& part, const Frame& frame);
// The fuse byte a fuse read or write names.
std::optional<FuseByte> ReadFuseByte(const PartInfo& part, const Frame& frame);
std::optional<FuseByte> WrittenFuseByte(const PartInfo& part, const Frame& frame);
// Reads answer in the fourth byte; everything else only echoes.
bool IsRead(Instruction kind);
// Instructions that change memory or a buffer, and are lost while busy.
bool IsWrite(Instruction kind);

}  // namespace simulator
