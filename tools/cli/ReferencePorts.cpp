/*
 * Works out from -P, or from its absence, where the programmer named by -c hangs, and puts kind,
 * cable, baud rate and port into a CProgrammerChoice. ChooseReferencePort branches on the
 * programmer's kind: USBasp ports go through ResolveUsbPort, which compares them with the sticks
 * found, cables go through ChooseCablePort, and the rest are checked in place. A false result
 * comes with its message in strError.
 */
#include "ReferencePorts.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
    return strText;
}

// LPT1-LPT3 as "1"-"3": /dev/parport0-2, lpt1-lpt3 (any case), or the
// number itself; empty for anything else.
std::string ParallelPort(const std::string& strPort)
{
    const std::string strLower = Lower(strPort);
    for (char chPort : {'1', '2', '3'}) {
        // The device files count from 0 and the LPT ports from 1, so /dev/parport0 is port 1.
        const auto chParport = static_cast<char>(chPort - 1);
        if (strLower == std::string("lpt") + chPort || strLower == std::string("/dev/parport") + chParport ||
            strLower == std::string(1, chPort))
            return std::string(1, chPort);
    }
    return {};
}

}  // namespace

// strResolved starts as the given text, so each early return leaves it unchanged. A serial equal
// to the given one wins over those that merely end in it: with sticks 12 and 9912, usb:12 means
// the first, in whatever order they are listed.
bool ResolveUsbPort(const std::string& strPort, const std::vector<CUsbaspStick>& sticks, std::string& strResolved,
                    std::string& strError)
{
    strResolved = strPort;
    const std::string strWhich = strPort.starts_with("usb:") ? strPort.substr(4) : std::string();
    // Plain usb leaves strWhich empty, and a second colon means the usb:BUS:DEV form. Neither
    // gives a serial, so no stick is looked up.
    if (strWhich.empty() || strWhich.find(':') != std::string::npos)
        return true;
    std::vector<std::string> serials;
    for (const CUsbaspStick& stick : sticks) {
        const std::string& strSerial = stick.info.strSerial;
        if (strSerial == strWhich)
            return true;
        if (strSerial.ends_with(strWhich))
            serials.push_back(strSerial);
    }
    // With one stick 0012, usb:12 becomes usb:0012. No match at all is no error here: the text
    // goes on as it was given.
    if (serials.size() == 1)
        strResolved = "usb:" + serials.front();
    if (serials.size() <= 1)
        return true;
    strError =
        "-P " + strPort + ": the serials of " + std::to_string(serials.size()) + " USBasps end in " + strWhich + " (";
    for (const std::string& strSerial : serials)
        strError += strSerial + (&strSerial == &serials.back() ? ")" : ", ");
    strError += "): give more of the serial";
    return false;
}

namespace {

// A cable's port: a serial cable's path, or a parallel cable on LPT1 unless
// -P says another.
bool ChooseCablePort(const CReferenceProgrammer& programmer, const std::string& strPort, CProgrammerChoice& choice,
                     std::string& strError)
{
    if (programmer.cable.connector == CableConnector::Serial) {
        choice.strPort = strPort;
        if (strPort.empty())
            strError = "-c " + programmer.strId + " hangs on a serial port: give it, as -P /dev/ttyS0";
        else
            strError = CablePortProblem(programmer.cable, strPort);
        return strError.empty();
    }
    // /dev/parport2 becomes 3. An empty result from ParallelPort means the text names no parallel
    // port, which the next test turns into the error. strError must be empty on entry, or the
    // return below reports failure for a good port.
    choice.strPort = strPort.empty() ? "1" : ParallelPort(strPort);
    if (choice.strPort.empty())
        strError = "-P " + strPort + ": the \"" + programmer.cable.strName +
                   "\" cable hangs on a parallel port: /dev/parport0 to /dev/parport2, or lpt1 to lpt3";
    return strError.empty();
}

}  // namespace

bool ChooseReferencePort(const CReferenceOptions& options, const CReferenceProgrammer& programmer,
                         CProgrammerChoice& choice, std::string& strError)
{
    choice.kind = programmer.kind;
    choice.cable = programmer.cable;
    choice.nBaud = options.m_nBaud != 0 ? options.m_nBaud : DefaultBaud(programmer.kind);
    const std::string& strPort = options.m_strPort;
    switch (programmer.kind) {
    case ProgrammerKind::Usbasp:
        if (!strPort.empty() && strPort != "usb" && !strPort.starts_with("usb:")) {
            strError = "-P " + strPort + ": a USBasp is on the USB: give -P usb, or -P usb:SERIAL";
            return false;
        }
        return ResolveUsbPort(strPort.empty() ? "usb" : strPort, FindUsbasps(), choice.strPort, strError);
    case ProgrammerKind::Usbtiny:
    case ProgrammerKind::AvrispMk2:
        // Found on the bus by its own open: the only one, the one at
        // usb:BUS:DEV, or (an AVRISP mkII) by the end of its serial.
        if (!strPort.empty() && strPort != "usb" && !strPort.starts_with("usb:")) {
            strError = "-P " + strPort + ": -c " + programmer.strId +
                       " is a programmer on the USB: give -P usb, or -P " +
                       (programmer.kind == ProgrammerKind::Usbtiny ? "usb:BUS:DEV" : "usb:SERIAL");
            return false;
        }
        choice.strPort = strPort.empty() ? "usb" : strPort;
        return true;
    case ProgrammerKind::Stk500v2:
        // An STK500 v2 id on the USB is the AVRISP mkII that speaks it.
        if (strPort == "usb" || strPort.starts_with("usb:")) {
            // choice.kind now differs from programmer.kind, so later code has to go by the choice.
            // Without -P this branch is not taken, and the cases below ask for a serial port.
            choice.kind = ProgrammerKind::AvrispMk2;
            choice.strPort = strPort;
            return true;
        }
        [[fallthrough]];
    case ProgrammerKind::Arduino:
    case ProgrammerKind::Bootloader:
        // Only an absolute path passes, so ttyACM0 without its /dev/ is refused.
        if (!strPort.starts_with('/')) {
            strError = strPort.empty() ? "-c " + programmer.strId + " needs the board's serial port: -P /dev/ttyACM0"
                                       : "-P " + strPort + ": the board is on a serial port, as -P /dev/ttyACM0";
            return false;
        }
        choice.strPort = strPort;
        return true;
    case ProgrammerKind::Cable:
        break;
    }
    return ChooseCablePort(programmer, strPort, choice, strError);
}
