#include "Usbtiny.h"

#include "Machine.h"
#include "UsbtinyProgrammer.h"
#include "UsbtinyUnits.h"

#include <cstdio>

namespace {

class CUsbtinyConnection : public CConnection {
public:
    CUsbtinyConnection(std::unique_ptr<platform::UsbDevice> pDevice, std::string strWhere)
        : m_strWhere(std::move(strWhere)), m_programmer(std::move(pDevice), m_strWhere)
    {
    }

    CProgrammer& Programmer() override { return m_programmer; }
    std::string Where() const override { return "the USBtinyISP at " + m_strWhere; }

private:
    std::string m_strWhere;
    CUsbtinyProgrammer m_programmer;
};

std::string NoAccessText(const CUsbtinyUnit& unit)
{
    char szNode[32];
    std::snprintf(szNode, sizeof szNode, "/dev/bus/usb/%03d/%03d", unit.info.nBus, unit.info.nAddress);
    return "the USBtinyISP at " + unit.Port() + " cannot be opened: " + szNode +
           " is not yours to open. The quorix package installs a udev rule "
           "(/usr/lib/udev/rules.d/60-quorix-usbasp.rules, for the USBasp and the USBtinyISP) that gives the "
           "logged-in user the programmer: unplug it and plug it in again once the package is installed. Without "
           "the package, copy that rule to /etc/udev/rules.d/, or write one with MODE=\"0660\", GROUP=\"plugdev\" "
           "for 1781:0c9f and add yourself to the plugdev group (then log in again).";
}

}  // namespace

std::unique_ptr<CConnection> OpenUsbtiny(const CProgrammerChoice& choice)
{
    CUsbtinyUnit unit;
    std::string strError;
    if (!ChooseUsbtiny(choice.strPort, FindUsbtinys(), unit, strError))
        throw CProgrammerError(strError);
    platform::UsbError error = platform::UsbError::None;
    std::unique_ptr<platform::UsbDevice> pDevice =
        platform::CurrentMachine().Usb().Open(unit.info.nBus, unit.info.nAddress, error);
    switch (error) {
    case platform::UsbError::None:
        return std::make_unique<CUsbtinyConnection>(std::move(pDevice), unit.Port());
    case platform::UsbError::AccessDenied:
        throw CProgrammerError(NoAccessText(unit));
    case platform::UsbError::NoDevice:
        throw CProgrammerError("the USBtinyISP at " + unit.Port() + " was unplugged as it was opened");
    case platform::UsbError::Pipe:
    case platform::UsbError::Timeout:
    case platform::UsbError::Other:
        break;
    }
    throw CProgrammerError("the USBtinyISP at " + unit.Port() + " cannot be opened: " + platform::UsbErrorName(error));
}
