// Which programmer a run uses and where it hangs, as the terminal tool's
// options or the window's settings name it, and opening it. Each kind of
// programmer is one folder beside this file with one Open function; this
// is the only place that knows them all.
#pragma once

#include "Cables.h"
#include "ChipClock.h"
#include "Parts.h"
#include "Programmer.h"
#include "UsbAccess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ProgrammerKind { Cable, Usbasp, Arduino, Usbtiny, AvrispMk2, Stk500v2, Bootloader };

struct CProgrammerChoice {
    ProgrammerKind kind = ProgrammerKind::Cable;
    // Where it is: "1" to "3" for a parallel port's LPTn, a path for a
    // serial port ("/dev/ttyACM0", or a serial cable's "/dev/ttyS0"); what
    // else a kind takes, its own Open says.
    std::string strPort;
    // The baud rate, for a programmer on a serial port that speaks bytes;
    // 0 for a bootloader: each rate the bootloaders run at, in turn.
    unsigned nBaud = 19200;
    // The wiring, for a cable.
    CableInfo cable = DefaultCable();
    // The delay factors the user chose: Bit slows a bit-banged clock, Byte
    // stretches every wait.
    const UINT* pDelayBit = nullptr;
    const UINT* pDelayByte = nullptr;
};

// An open programmer and whatever it needs kept open (a port, a device).
class CConnection {
public:
    virtual ~CConnection() = default;
    virtual CProgrammer& Programmer() = 0;
    // Where it is, for messages: "LPT1".
    virtual std::string Where() const = 0;
    // What the programmer says of itself (its name, firmware, the target's
    // voltage), for info; empty where it says nothing.
    virtual std::string Identity() const { return {}; }
    // What the user should hear before any command (the target's supply
    // too low); empty: nothing.
    virtual std::string Warning() const { return {}; }
};

// What is wrong with strPort as the port a cable hangs on (a serial cable
// takes a path, a parallel one LPT1-LPT3 as "1" to "3"), and what to give;
// empty when it fits.
std::string CablePortProblem(const CableInfo& cable, const std::string& strPort);
// The same for any kind: a USB programmer takes usb or usb:..., a serial
// one a path. What the rest of the port says is the opening's to check.
std::string PortProblem(ProgrammerKind kind, const CableInfo& cable, const std::string& strPort);

// The device a port names for this kind, the same for each name of it:
// "usb", "usb:001:007" and the stick's serial number for the one stick at
// usb:001:007, a tty's symlink and the tty. The port itself where it names
// nothing yet (opening it says why).
std::string DeviceOf(ProgrammerKind kind, const CableInfo& cable, const std::string& strPort);

// Opens the programmer chosen; throws CProgrammerError with what went
// wrong and what to do about it.
std::unique_ptr<CConnection> OpenProgrammer(const CProgrammerChoice& choice);

// A kind of programmer as lists show it: its name and what its --port takes.
struct CProgrammerKindInfo {
    ProgrammerKind kind;
    const char* pszName;
    const char* pszPorts;
    // Found on the USB bus: --port usb (the only one) by default.
    bool bUsb;
    // The slowest serial clock it can give the chip, in Hz; a programmer
    // whose clock is fixed gives nothing else (bSetsClock false), and one
    // that does not clock the chip (a bootloader in it) has 0.
    std::uint32_t nSlowestSckHz;
    bool bSetsClock;
};
std::span<const CProgrammerKindInfo> ProgrammerKinds();
const CProgrammerKindInfo& ProgrammerKindInfo(ProgrammerKind kind);
inline bool IsUsbKind(ProgrammerKind kind) { return ProgrammerKindInfo(kind).bUsb; }
// A chip clock, set by fuses, so slow that a kind of programmer can no
// longer give it a serial clock slow enough: the clock, the serial clock
// it wants, and the kinds that can.
struct ClockReach {
    std::uint32_t nChipHz = 0;
    std::uint32_t nWantedSckHz = 0;
    std::vector<const char*> reaching;
};
// Nothing where these fuses leave the chip within kind's reach, or do not
// say its clock.
std::optional<ClockReach> ClockOutOfReach(const PartInfo& part, const FuseBytes& fuses, ProgrammerKind kind);
// A programmer attached now: the --port that finds it again (a stick by its
// serial string where it has one, so that a replug finds it too), and how
// lists show it.
struct CAttachedProgrammer {
    std::string strPort;
    std::string strText;
};
// The programmers of a kind attached now, or the serial ports where one
// may hang (a board, a serial cable), each with what the kernel says is
// behind it; a parallel cable cannot be told.
std::vector<CAttachedProgrammer> AttachedProgrammers(ProgrammerKind kind);
// What finds a USB kind on the bus, each identity a line of the udev rule;
// empty for a kind that is not on USB.
std::span<const CUsbIdentity> UsbIdentities(ProgrammerKind kind);

// The baud rate a kind on a serial port runs at unless told otherwise.
unsigned DefaultBaud(ProgrammerKind kind);
// Whether --baud means anything to this kind: a programmer on a serial
// port that talks bytes, not a cable that drives its lines.
inline bool TakesBaud(ProgrammerKind kind)
{
    return kind == ProgrammerKind::Arduino || kind == ProgrammerKind::Stk500v2 || kind == ProgrammerKind::Bootloader;
}

// "cable", "usbasp", "arduino", "usbtiny", "avrispmkii", "stk500v2",
// "bootloader"; false for any other name.
bool ParseProgrammerKind(std::string_view name, ProgrammerKind& kind);
const char* ProgrammerKindName(ProgrammerKind kind);
