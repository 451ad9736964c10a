/*
 * Opens the USBtinyISP a port string names and wraps it as a connection. The unit is chosen from a
 * fresh search, then opened by its bus and address; each failure on the way becomes a
 * CProgrammerError with text for the user.
 */
#include "Usbtiny.h"

#include "Machine.h"
#include "UsbtinyProgrammer.h"
#include "UsbtinyUnits.h"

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
    // Declared before m_programmer because members are built in this order: the constructor moves
    // its parameter in here, then hands this member to the programmer.
    std::string m_strWhere;
    CUsbtinyProgrammer m_programmer;
};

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
        // The connection takes over the open device and passes it on to its programmer.
        return std::make_unique<CUsbtinyConnection>(std::move(pDevice), unit.Port());
    case platform::UsbError::AccessDenied:
        throw CProgrammerError(UsbNoAccessText("the USBtinyISP", unit.info, UsbtinyIdentities()));
    case platform::UsbError::NoDevice:
        throw CProgrammerError("the USBtinyISP at " + unit.Port() + " was unplugged as it was opened");
    // These have no advice of their own and leave the switch for the general message below.
    case platform::UsbError::Pipe:
    case platform::UsbError::Timeout:
    case platform::UsbError::Other:
        break;
    }
    throw CProgrammerError("the USBtinyISP at " + unit.Port() + " cannot be opened: " + platform::UsbErrorName(error));
}
