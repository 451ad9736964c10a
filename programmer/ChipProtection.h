// What keeps a chip's memory from this cable or from a chip erase, read
// through the part's row: the lock bits, which only a chip erase clears,
// and EESAVE, which keeps the EEPROM through that erase. The texts name the
// bits as the data sheets do, for the window and the terminal alike.
#pragma once

#include "Parts.h"

#include <string>

// Lock bits as programmed, 1 = programmed: LB1 stops every further write
// (flash, EEPROM and fuses), LB2 every read of flash and EEPROM as well.
inline constexpr BYTE kLockBit1 = 0x01;
inline constexpr BYTE kLockBit2 = 0x02;

// The programmed lock bits of a lock byte as the part reads it back (0 =
// programmed), among those the part has.
BYTE ProgrammedLockBits(const PartInfo& part, BYTE byLockByte);
// What the chip answered for its signature says about its lock bits: the
// part's locked answer means LB1 and LB2; anything else tells nothing.
BYTE LockBitsShownBySignature(const PartInfo& part, const Signature& signature);
// "the ATtiny2313 is locked (LB1 and LB2 programmed): it takes no writes and
// shows none of its memory until it is erased"; byProgrammed not 0.
std::string LockedText(const PartInfo& part, BYTE byProgrammed);

// Where the part has EESAVE; bPresent false: it has none.
FuseBit EesaveBit(const PartInfo& part);
// What a chip erase did with EESAVE programmed.
std::string ErasedKeepingEepromText(const PartInfo& part);
