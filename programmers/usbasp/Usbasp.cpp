/*
 * Turns the user's choice of port into an open connection to one USBasp stick. The stick is picked
 * from those found on the bus, opened by its bus number and address, and handed to a connection
 * that owns the programmer; each failure on the way throws CProgrammerError.
 */
#include "Usbasp.h"

#include "Machine.h"
#include "UsbaspProgrammer.h"
#include "UsbaspSticks.h"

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
    // Must stay declared before m_programmer: members are initialized in this order, and the
    // programmer's initializer reads this string, the constructor's parameter having been moved
    // from by then.
    std::string m_strWhere;
    CUsbaspProgrammer m_programmer;
};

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
        throw CProgrammerError(UsbNoAccessText("the USBasp", stick.info, UsbaspIdentities()));
    case platform::UsbError::NoDevice:
        throw CProgrammerError("the USBasp at " + stick.Port() + " was unplugged as it was opened");
    // These have no advice of their own and share the throw after the switch, which gives the
    // error's name.
    case platform::UsbError::Pipe:
    case platform::UsbError::Timeout:
    case platform::UsbError::Other:
        break;
    }
    throw CProgrammerError("the USBasp at " + stick.Port() + " cannot be opened: " + platform::UsbErrorName(error));
}
