// Fuse bytes read through a part's row: the names of the bits a value
// programs, and the guard that explains a value which would cut the chip
// off from this cable or stop its clock.
#pragma once

#include "Parts.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// "low", "high" or "extended".
const char* FuseByteName(FuseByte byte);
// By the name a user types: low, high, ext or extended (any case).
std::optional<FuseByte> ParseFuseByteName(const std::string& strName);

// The bits the part has in that fuse byte (those with a name): the others
// read back as the chip pleases, whatever was written.
BYTE ImplementedBits(const PartInfo& part, FuseByte byte);

// The names of the bits that read 0 (programmed) in byValue, bit 7 first.
std::vector<std::string> ProgrammedBits(const PartInfo& part, FuseByte byte, BYTE byValue);

// What writing byValue would do that leaves the chip out of this cable's
// reach, one sentence per finding naming the bit and what would reach the
// chip again; empty: nothing.
std::vector<std::string> DangerousSettings(const PartInfo& part, FuseByte byte, BYTE byValue);
// The two kinds of those findings: what cuts the chip off from serial
// programming itself (RSTDISBL or DWEN programmed, SPIEN unprogrammed), and
// a clock that the board must provide (a crystal, an external clock).
std::vector<std::string> CutOffSettings(const PartInfo& part, FuseByte byte, BYTE byValue);
std::vector<std::string> ClockSettings(const PartInfo& part, FuseByte byte, BYTE byValue);
// What writing byValue would set that the part's data sheet reserves (no
// board brings such a chip back), or that serial programming cannot do at
// all (SPIEN unprogrammed where the write does not carry it): never
// written, forced or not.
std::vector<std::string> ReservedSettings(const PartInfo& part, FuseByte byte, BYTE byValue);
// Whether the part's serial fuse write carries SPIEN at all.
bool CarriesSpien(const PartInfo& part);

// What the chip needs from then on to be reached and run again, one phrase
// per finding of DangerousSettings ("high-voltage programming", "a crystal
// or ceramic resonator on XTAL1-XTAL2"), for a confirmation to name.
std::vector<std::string> NeededAfter(const PartInfo& part, FuseByte byte, BYTE byValue);

// One of the guards above, for RefusalText.
using FuseGuard = std::vector<std::string> (*)(const PartInfo&, FuseByte, BYTE);
// What the guard finds in the values, as a refusal says it: "refusing to
// write the fuses; nothing was written:" and a line "  low=0x42 ..." per
// finding, then pszHow (what would write them all the same); empty when the
// guard finds nothing.
std::string RefusalText(const PartInfo& part, const std::map<FuseByte, BYTE>& values, FuseGuard pfnGuard,
                        const char* pszHow);
