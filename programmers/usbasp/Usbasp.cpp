/*
 * Turns the user's port choice into an open connection. The plugged-in sticks are listed, one is
 * chosen from them, the machine's USB layer opens it by bus and address, and the device then
 * passes to a connection object that owns the programmer for as long as it lives. No request goes
 * to the stick on this path: that begins with the programmer's own connect. A failed choice or a
 * failed open leaves as CProgrammerError, with advice on permissions when access is denied.
 */
#include "Usbasp.h"

#include "Machine.h"
#include "UsbaspProgrammer.h"
#include "UsbaspSticks.h"

#include <cstdio>

namespace {

class CUsbaspConnection : public CConnection {
public:
    CUsbaspConnection(std::unique_ptr<platform::UsbDevice> pDevice, std::string strWhere)
        : m_strWhere(std::move(strWhere)), m_programmer(std::move(pDevice), m_strWhere)
    {
    }

    CProgrammer& Programmer() override { return m_programmer; }
    std::string Where() const override { return "the USBasp at " + m_strWhere; }

private:
    // Must stay declared before m_programmer: members are built in declaration order, and the
    // programmer's constructor is handed this string.
    std::string m_strWhere;
    CUsbaspProgrammer m_programmer;
};

std::string NoAccessText(const CUsbaspStick& stick)
{
    char szNode[32];
    // Bus 1, address 5 gives /dev/bus/usb/001/005: the kernel pads both numbers to three digits.
    std::snprintf(szNode, sizeof szNode, "/dev/bus/usb/%03d/%03d", stick.info.nBus, stick.info.nAddress);
    return "the USBasp at " + stick.Port() + " cannot be opened: " + szNode +
           " is not yours to open. The quorix package installs a udev rule "
           "(/usr/lib/udev/rules.d/60-quorix-usbasp.rules) that gives the logged-in user the stick: unplug it and "
           "plug it in again once the package is installed. Without the package, copy that rule to "
           "/etc/udev/rules.d/, or write one with MODE=\"0660\", GROUP=\"plugdev\" for 16c0:05dc and add yourself "
           "to the plugdev group (then log in again).";
}

}  // namespace

std::unique_ptr<CConnection> OpenUsbasp(const CProgrammerChoice& choice)
{
    CUsbaspStick stick;
    std::string strError;
    if (!ChooseUsbasp(choice.strPort, FindUsbasps(), stick, strError))
        throw CProgrammerError(strError);
    platform::UsbError error = platform::UsbError::None;
    std::unique_ptr<platform::UsbDevice> pDevice =
        platform::CurrentMachine().Usb().Open(stick.info.nBus, stick.info.nAddress, error);
    switch (error) {
    case platform::UsbError::None:
        return std::make_unique<CUsbaspConnection>(std::move(pDevice), stick.Port());
    case platform::UsbError::AccessDenied:
        throw CProgrammerError(NoAccessText(stick));
    case platform::UsbError::NoDevice:
        throw CProgrammerError("the USBasp at " + stick.Port() + " was unplugged as it was opened");
    case platform::UsbError::Pipe:
    case platform::UsbError::Timeout:
    case platform::UsbError::Other:
        break;
    }
    // Reached only by the three errors that have no advice of their own.
    throw CProgrammerError("the USBasp at " + stick.Port() + " cannot be opened: " + platform::UsbErrorName(error));
}
