/*
 * Answers what the tools ask about a programmer kind before and while using it: whether a port
 * fits, which device it names, what is attached, and how slow a clock it can give. Fixed facts
 * come from one table, kKinds, searched by name or by kind; whatever needs the hardware goes
 * through a switch on the kind to that programmer's own functions. A new kind therefore needs a
 * row in the table and a look at each switch, as some end in a default that would take it
 * silently. Nothing is kept between calls, so units and ports are looked up afresh.
 */
#include "ProgrammerChoice.h"

#include "arduino/ArduinoConnection.h"
#include "arduino/ArduinoIsp.h"
#include "bootloader/BootloaderConnection.h"
#include "cable/ParallelCable.h"
#include "cable/SerialCable.h"
#include "stk500v2/AvrispMk2Units.h"
#include "stk500v2/Stk500v2.h"
#include "stk500v2/Stk500v2Serial.h"
#include "usbasp/Usbasp.h"
#include "usbasp/UsbaspSticks.h"
#include "usbtiny/Usbtiny.h"
#include "usbtiny/UsbtinyUnits.h"

#include "Machine.h"
#include "SerialPort.h"

#include <array>

namespace {
// The slowest clocks: a cable's phases are any length; the USBasp's option
// 1 (0.5 kHz), the USBtinyISP's 250 us period (4 kHz), the AVRISP mkII's
// value 163 (51 Hz), an STK500 v2 programmer's last value (about 1.2 kHz on
// an STK500, 1.465 kHz on a Pololu: the larger); the ISP sketch's 125 kHz
// is all it has.
constexpr std::array<CProgrammerKindInfo, 7> kKinds = {{
    {ProgrammerKind::Cable, "cable",
     "a cable: on a parallel port --port 1, 2 or 3 (LPT1-LPT3), a serial cable's --port PATH", false, 1, true},
    {ProgrammerKind::Usbasp, "usbasp", "a USBasp stick: --port usb, usb:BUS:DEV or usb:SERIAL", true, 500, true},
    {ProgrammerKind::Usbtiny, "usbtiny", "a USBtinyISP: --port usb or usb:BUS:DEV", true, 4000, true},
    {ProgrammerKind::Arduino, "arduino", "an Arduino with the ArduinoISP sketch: --port PATH [--baud N]", false, 125000,
     false},
    {ProgrammerKind::AvrispMk2, "avrispmkii", "an AVRISP mkII (or a clone): --port usb, usb:BUS:DEV or usb:SERIAL",
     true, 51, true},
    {ProgrammerKind::Stk500v2, "stk500v2",
     "an STK500 version 2 programmer on a serial port (STK500, Pololu, AVRISP clones): --port PATH [--baud N]", false,
     1465, true},
    {ProgrammerKind::Bootloader, "bootloader",
     "an Arduino board's own bootloader (Uno, Nano, Pro Mini, Mega 2560): --port PATH [--baud N]", false, 0, false},
}};
}  // namespace

// The connector decides which form of port fits. A serial cable needs an absolute path and a
// parallel one a single digit from 1 to 3, so "2" fits, while "4" and "12" are refused.
std::string CablePortProblem(const CableInfo& cable, const std::string& strPort)
{
    const std::string strCable = "the \"" + cable.strName + "\" cable";
    // With no port given there is nothing to quote, so the message leaves out its "not ..."
    // ending.
    const std::string strNot = strPort.empty() ? std::string() : ", not '" + strPort + "'";
    if (cable.connector == CableConnector::Serial)
        return strPort.starts_with('/')
                   ? std::string()
                   : strCable + " hangs on a serial port: give its path, as --port /dev/ttyS0" + strNot;
    if (strPort.size() == 1 && strPort[0] >= '1' && strPort[0] <= '3')
        return {};
    std::string strText = strCable + " hangs on a parallel port: LPT1, LPT2 or LPT3 (--port 1, 2 or 3)" + strNot;
    // Only a path suggests that the user meant a serial port, so only then does the message go on
    // to name the serial cables and the arduino programmer.
    if (!strPort.starts_with('/'))
        return strText;
    strText += "; a serial port takes a serial cable (--cable ";
    for (const CableInfo& row : CablesOn(CableConnector::Serial))
        strText.append(row.strName).append(", ");
    // Each name was added with ", " after it; the last two characters go before the bracket
    // closes.
    strText.resize(strText.size() - 2);
    return strText.append(") or --programmer arduino");
}

std::string PortProblem(ProgrammerKind kind, const CableInfo& cable, const std::string& strPort)
{
    if (kind == ProgrammerKind::Cable)
        return CablePortProblem(cable, strPort);
    const CProgrammerKindInfo& info = ProgrammerKindInfo(kind);
    // Only the form is checked: "usb:" with anything after it passes here, and so does any path,
    // whether or not it exists.
    const bool bFits = info.bUsb ? strPort == "usb" || strPort.starts_with("usb:") : strPort.starts_with('/');
    return bFits ? std::string()
                 : std::string("--programmer ") + info.pszName + " takes " + info.pszPorts + ", not '" + strPort + "'";
}

namespace {

// Resolves a USB port through the kind's own chooser, so the choice made here follows the same
// function for all three USB kinds. When the chooser finds no unit its error text is dropped and
// the port comes back as given.
template <class Unit>
std::string UsbDeviceOf(const std::string& strPort, const std::vector<Unit>& units,
                        bool (*pfnChoose)(const std::string&, const std::vector<Unit>&, Unit&, std::string&))
{
    Unit unit;
    std::string strError;
    return pfnChoose(strPort, units, unit, strError) ? unit.Port() : strPort;
}

}  // namespace

// Gives one name to a device however the user wrote it, so that two ports can be compared as
// strings. USB kinds go through the units attached now, a parallel port becomes its LPT name ("1"
// gives "LPT1"), and the rest ask the machine's serial ports.
std::string DeviceOf(ProgrammerKind kind, const CableInfo& cable, const std::string& strPort)
{
    switch (kind) {
    case ProgrammerKind::Usbasp:
        return UsbDeviceOf(strPort, FindUsbasps(), &ChooseUsbasp);
    case ProgrammerKind::Usbtiny:
        return UsbDeviceOf(strPort, FindUsbtinys(), &ChooseUsbtiny);
    case ProgrammerKind::AvrispMk2:
        return UsbDeviceOf(strPort, FindAvrispMk2s(), &ChooseAvrispMk2);
    case ProgrammerKind::Cable:
        if (cable.connector != CableConnector::Serial)
            return "LPT" + strPort;
        // A serial cable leaves the switch to be resolved as a serial port, like the three kinds
        // below.
        break;
    case ProgrammerKind::Arduino:
    case ProgrammerKind::Stk500v2:
    case ProgrammerKind::Bootloader:
        break;
    }
    return platform::CurrentMachine().Serial().DeviceOf(strPort);
}

// The caller owns the connection returned, and must keep it as long as it uses the programmer
// inside. The port is not checked here against PortProblem; it goes to the kind's Open function as
// it stands.
std::unique_ptr<CConnection> OpenProgrammer(const CProgrammerChoice& choice)
{
    switch (choice.kind) {
    case ProgrammerKind::Cable:
        return choice.cable.connector == CableConnector::Serial ? OpenSerialCable(choice) : OpenParallelCable(choice);
    case ProgrammerKind::Usbasp:
        return OpenUsbasp(choice);
    case ProgrammerKind::Usbtiny:
        return OpenUsbtiny(choice);
    case ProgrammerKind::AvrispMk2:
        return OpenAvrispMk2(choice);
    case ProgrammerKind::Stk500v2:
        return OpenStk500v2Serial(choice);
    case ProgrammerKind::Bootloader:
        return OpenBootloader(choice);
    case ProgrammerKind::Arduino:
        // Arduino is opened after the switch, which gives the function a return on every path.
        break;
    }
    return OpenArduino(choice);
}

std::span<const CProgrammerKindInfo> ProgrammerKinds() { return kKinds; }

// The result is empty when nothing is attached. The strPort of each entry is in the form that
// PortProblem accepts for a USB kind, so it can be given back as --port.
std::vector<CAttachedProgrammer> AttachedProgrammers(ProgrammerKind kind)
{
    std::vector<CAttachedProgrammer> attached;
    switch (kind) {
    case ProgrammerKind::Usbasp:
        for (const CUsbaspStick& stick : FindUsbasps())
            attached.push_back(
                {stick.info.strSerial.empty() ? stick.Port() : "usb:" + stick.info.strSerial, stick.Describe()});
        break;
    case ProgrammerKind::Usbtiny:
        // No serial number: where it sits is all that finds it again.
        for (const CUsbtinyUnit& unit : FindUsbtinys())
            attached.push_back({unit.Port(), unit.Describe()});
        break;
    case ProgrammerKind::AvrispMk2:
        for (const CAvrispMk2Unit& unit : FindAvrispMk2s())
            attached.push_back(
                {unit.info.strSerial.empty() ? unit.Port() : "usb:" + unit.info.strSerial, unit.Listing()});
        break;
    case ProgrammerKind::Arduino:
    case ProgrammerKind::Stk500v2:
    case ProgrammerKind::Bootloader:
    case ProgrammerKind::Cable: {
        // Whether a cable hangs on a parallel port cannot be told; a serial
        // port is where a serial cable or a board may hang, and what is
        // behind it (a board's USB chip, by its ids and serial number) tells
        // two boards apart.
        platform::SerialPorts& ports = platform::CurrentMachine().Serial();
        // These are candidates and not programmers found: the four kinds here get the same list,
        // and no port is opened to ask what answers.
        for (const std::string& strPort : ports.List())
            attached.push_back({strPort, ports.Describe(strPort).Text()});
        break;
    }
    }
    return attached;
}

std::span<const CUsbIdentity> UsbIdentities(ProgrammerKind kind)
{
    switch (kind) {
    case ProgrammerKind::Usbasp:
        return UsbaspIdentities();
    case ProgrammerKind::Usbtiny:
        return UsbtinyIdentities();
    case ProgrammerKind::AvrispMk2:
        return AvrispMk2Identities();
    case ProgrammerKind::Cable:
    case ProgrammerKind::Arduino:
    case ProgrammerKind::Stk500v2:
    case ProgrammerKind::Bootloader:
        break;
    }
    return {};
}

// A cable or a USB kind gets the ISP sketch's rate too, through the default; TakesBaud tells
// whether the number means anything. The 0 for a bootloader is no rate but the sign to try each in
// turn.
unsigned DefaultBaud(ProgrammerKind kind)
{
    switch (kind) {
    case ProgrammerKind::Stk500v2:
        return CStk500v2SerialTransport::kDefaultBaud;
    case ProgrammerKind::Bootloader:
        return 0;
    default:
        break;
    }
    return CArduinoIsp::kDefaultBaud;
}

// The name must match a table row exactly, case included. On false, kind keeps the value the
// caller had in it.
bool ParseProgrammerKind(std::string_view name, ProgrammerKind& kind)
{
    for (const CProgrammerKindInfo& info : kKinds) {
        if (name == info.pszName) {
            kind = info.kind;
            return true;
        }
    }
    return false;
}

// The reference is to the static table, so it stays valid for the whole run. A kind without a row
// gets the first one, the cable's, so a new kind must have its row before its name, ports or clock
// are asked for.
const CProgrammerKindInfo& ProgrammerKindInfo(ProgrammerKind kind)
{
    for (const CProgrammerKindInfo& info : kKinds) {
        if (info.kind == kind)
            return info;
    }
    return kKinds.front();
}

const char* ProgrammerKindName(ProgrammerKind kind) { return ProgrammerKindInfo(kind).pszName; }

// Compares the slowest clock of the kind with the fastest the chip can follow. If the chip wants
// 2000 Hz at most, a USBtinyISP at 4000 is out of reach, and the kinds listed as reaching it are
// the cable (1), the USBasp (500), the AVRISP mkII (51) and the STK500 v2 (1465).
std::optional<ClockReach> ClockOutOfReach(const PartInfo& part, const FuseBytes& fuses, ProgrammerKind kind)
{
    // A crystal or an external clock is the board's: nothing to tell.
    ClockReach reach;
    reach.nChipHz = FuseClockHz(part, fuses);
    if (reach.nChipHz == 0)
        return std::nullopt;
    reach.nWantedSckHz = FastestSckHz(reach.nChipHz);
    // A slowest clock equal to the wanted one still reaches. A bootloader's 0 passes as well,
    // since it gives the chip no serial clock.
    if (ProgrammerKindInfo(kind).nSlowestSckHz <= reach.nWantedSckHz)
        return std::nullopt;
    for (const CProgrammerKindInfo& other : kKinds) {
        // The 0 that lets a bootloader pass above would list it here as a remedy, so it is left
        // out by name of its value.
        if (other.nSlowestSckHz != 0 && other.nSlowestSckHz <= reach.nWantedSckHz)
            reach.reaching.push_back(other.pszName);
    }
    return reach;
}
