/*
 * Turns what a bootloader answers, together with the chip's signature and the port's USB ids, into
 * a known build and the limits that follow from it. The build is told first; the start of the boot
 * section is then worked out from the signature or the high fuse, and both go into the limits. The
 * functions keep no state and do no input or output, so the caller gathers the answers.
 */
#include "BootloaderBuilds.h"

#include <algorithm>
#include <cstdio>

namespace {

struct KnownUsbBoard {
    std::uint16_t wVendorId;
    std::uint16_t wProductId;
    const char* pszBoard;
};

// The boards with a USB chip of their own: the Uno and the Mega 2560, by
// the board maker's ids and its second company's.
constexpr KnownUsbBoard kUsbBoards[] = {
    {0x2341, 0x0043, "Arduino Uno"},       {0x2341, 0x0001, "Arduino Uno"},       {0x2A03, 0x0043, "Arduino Uno"},
    {0x2341, 0x0042, "Arduino Mega 2560"}, {0x2341, 0x0010, "Arduino Mega 2560"}, {0x2A03, 0x0042, "Arduino Mega 2560"},
};

constexpr Signature kAtmega328p = {0x1E, 0x95, 0x0F};
constexpr Signature kAtmega168 = {0x1E, 0x94, 0x06};

// The Mega 2560's boot section at BOOTSZ 00 (high fuse bits 2..1), in
// words; each step up halves it (D8: 4096 words, 8 KB).
constexpr UINT kMegaLargestBootWords = 4096;
// This is in bytes, 256 KB, while the boot sizes above are in words, hence the doubling in
// MegaBootStart.
constexpr UINT kMegaFlashBytes = 0x40000;

constexpr const char* kWayRound =
    "an ISP programmer on the board's ICSP header (a USBasp, a USBtinyISP, an AVRISP mkII, or a second Arduino "
    "with the ArduinoISP sketch: --programmer usbasp, usbtiny, avrispmkii or arduino)";

}  // namespace

// The caller must pass strWhat empty: for an empty sign-on the result is read from whether it
// stayed empty. Where no build matches, build keeps the value it came with.
bool TellStk500v1Build(const std::string& strSignOn, BYTE byMajor, BYTE byMinor, BYTE bySerialProgrammer,
                       BootloaderBuild& build, std::string& strWhat)
{
    char szVersion[16];
    std::snprintf(szVersion, sizeof szVersion, "%u.%u", unsigned{byMajor}, unsigned{byMinor});
    // An empty sign-on is taken for optiboot, which leaves the version alone to tell its builds
    // apart.
    if (strSignOn.empty()) {
        if (byMajor == 4 && byMinor == 4)
            build = BootloaderBuild::Optiboot44;
        else if (byMajor >= 5)
            build = BootloaderBuild::OptibootLater;
        else
            strWhat = std::string("an optiboot older than 4.4 (version ") + szVersion + "), which Quorix does not know";
        return strWhat.empty();
    }
    // This test has to precede the version test below, since both share the sign-on "AVR ISP". A
    // device reporting 1.16 with 'S' is an ISP programmer and must not be taken for a bootloader.
    if (strSignOn == "AVR ISP" && bySerialProgrammer == 'S') {
        strWhat =
            "the ArduinoISP sketch, an ISP programmer for another chip: --programmer arduino programs the chip on its "
            "pins";
        return false;
    }
    if (strSignOn == "AVR ISP" && byMajor == 1 && byMinor == 16) {
        build = BootloaderBuild::AtmegaBoot;
        return true;
    }
    strWhat = "an STK500 version 1 device signing on as \"" + strSignOn + "\", version " + szVersion +
              ", which is no bootloader Quorix knows";
    return false;
}

// The version bytes matter for OptibootLater alone, where 8 and 0 give "optiboot 8.0"; other
// builds have fixed names, so the defaults do for them.
std::string BuildName(BootloaderBuild build, BYTE byMajor, BYTE byMinor)
{
    switch (build) {
    case BootloaderBuild::Optiboot44:
        return "optiboot 4.4";
    case BootloaderBuild::OptibootLater: {
        char szName[32];
        std::snprintf(szName, sizeof szName, "optiboot %u.%u", unsigned{byMajor}, unsigned{byMinor});
        return szName;
    }
    case BootloaderBuild::AtmegaBoot:
        return "ATmegaBOOT";
    case BootloaderBuild::Mega2011:
        return "Mega 2560 (2011 build)";
    case BootloaderBuild::Mega2013:
        // Leaves the switch for the return at the end, so that the function ends in a return
        // whatever the value.
        break;
    }
    return "Mega 2560 (2013 build)";
}

std::string KnownBoard(const platform::SerialPortInfo& port)
{
    // Both ids must match, as one vendor id covers several boards in the table.
    const auto* pBoard =
        std::find_if(std::begin(kUsbBoards), std::end(kUsbBoards), [&port](const KnownUsbBoard& board) {
            return board.wVendorId == port.wVendorId && board.wProductId == port.wProductId;
        });
    return pBoard != std::end(kUsbBoards) ? pBoard->pszBoard : std::string();
}

UINT StkV1BootStart(BootloaderBuild build, const Signature& signature, const platform::SerialPortInfo& port)
{
    if (signature == kAtmega328p) {
        // optiboot is 512 bytes; the Uno's fuses give it just that, the
        // Nano's a 2 KB section as ATmegaBOOT's. A board not known by its
        // USB id is taken at the smaller sketch space: a write into a boot
        // section would be ignored, and seen only in the verify.
        const bool bUno = KnownBoard(port) == "Arduino Uno";
        // Of the 32 KB flash, 0x7E00 leaves 512 bytes for the boot section and 0x7800 leaves 2048.
        // An optiboot on an unrecognised USB id gets 0x7800, and so does ATmegaBOOT even on an
        // Uno.
        return build != BootloaderBuild::AtmegaBoot && bUno ? 0x7E00 : 0x7800;
    }
    // 0x3800 is 2 KB below the end of this chip's 16 KB flash. Other builds on it fall through to
    // 0.
    if (signature == kAtmega168 && build == BootloaderBuild::AtmegaBoot)
        return 0x3800;
    return 0;
}

UINT MegaBootStart(BYTE byHighFuse)
{
    // High fuse D8 gives setting 0, so 4096 words or 0x2000 bytes, and the section starts at
    // 0x3E000. DE gives setting 3, so 512 words and a start at 0x3FC00.
    const UINT nSetting = (byHighFuse >> 1) & 0x03;
    return kMegaFlashBytes - 2 * (kMegaLargestBootWords >> nSetting);
}

ProgrammerLimits BootloaderLimits(BootloaderBuild build, BYTE byMajor, BYTE byMinor, const std::string& strPort,
                                  UINT nBootStart)
{
    ProgrammerLimits limits;
    const bool bMega = build == BootloaderBuild::Mega2011 || build == BootloaderBuild::Mega2013;
    limits.bChipErase = false;
    limits.bWritesFusesAndLocks = false;
    // The Mega's READ_FUSE_ISP and READ_LOCK_ISP answer the chip's own;
    // the others' Universal answers 0 to any fuse read.
    limits.bReadsFusesAndLocks = bMega;
    limits.bReadsCalibration = false;
    limits.bLockBitsApply = false;
    // The last byte a sketch may use: a start of 0x7E00 gives 0x7DFF. The start must not be 0,
    // which would wrap to the largest UINT and bound nothing.
    limits.nLastFlashByte = nBootStart - 1;
    limits.strWho = "the " + BuildName(build, byMajor, byMinor) + " bootloader on " + strPort;
    limits.strWayRound = kWayRound;
    limits.strSignatureFrom = bMega ? "its own table (READ_SIGNATURE_ISP)" : "its own table (Read Signature)";
    switch (build) {
    case BootloaderBuild::Optiboot44:
        limits.bWritesEeprom = false;
        limits.bReadsEeprom = false;
        limits.strEepromWhy =
            "optiboot 4.4 writes every page into the flash, whatever its memory type, so an EEPROM write would "
            "destroy the flash page at twice its address (EEPROM address 0 is the sketch's reset vector), and its "
            "EEPROM reads return flash";
        break;
    case BootloaderBuild::OptibootLater:
        limits.bWritesEeprom = false;
        limits.bReadsEeprom = false;
        limits.strEepromWhy =
            "a later optiboot reaches the EEPROM only where it was built with EEPROM support, which it does not "
            "tell; without it an EEPROM write hangs it and its reads return flash";
        break;
    case BootloaderBuild::Mega2011:
        limits.bWritesEeprom = false;
        // Reads are left as ProgrammerLimits sets them, as it is just the writes that this build
        // drops.
        limits.strEepromWhy = "the 2011 build answers an EEPROM write as done and writes nothing";
        break;
    case BootloaderBuild::AtmegaBoot:
    case BootloaderBuild::Mega2013:
        // These two keep the EEPROM settings that ProgrammerLimits starts with.
        break;
    }
    return limits;
}
