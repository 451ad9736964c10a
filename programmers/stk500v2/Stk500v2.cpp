/*
 * Opens a programmer, over USB or over a serial port, and hands it back signed on as a
 * CConnection. Both open functions take the same path: get the device, wrap it in a transport,
 * give that to a CStk500v2Programmer with the model that fits, call Start, and wrap the result.
 * Failures on the way are thrown as CProgrammerError, so a caller gets a usable connection or an
 * exception, never null.
 */
#include "Stk500v2.h"

#include "AvrispMk2Transport.h"
#include "AvrispMk2Units.h"
#include "Errors.h"
#include "Machine.h"
#include "Stk500v2Programmer.h"
#include "Stk500v2Serial.h"

namespace {

// Sole owner of the programmer, so the reference from Programmer() is good only while the
// connection lives. Destroying the connection destroys the programmer, whose destructor takes it
// out of programming mode.
class CStk500v2Connection : public CConnection {
public:
    explicit CStk500v2Connection(std::unique_ptr<CStk500v2Programmer> pProgrammer)
        : m_pProgrammer(std::move(pProgrammer))
    {
    }

    CProgrammer& Programmer() override { return *m_pProgrammer; }
    std::string Where() const override { return m_pProgrammer->Where(); }
    std::string Identity() const override { return m_pProgrammer->Identity(); }
    std::string Warning() const override { return m_pProgrammer->Warning(); }

private:
    std::unique_ptr<CStk500v2Programmer> m_pProgrammer;
};

const CStk500v2Model& Mk2Model()
{
    // The two flags are, in order, bMeasuresTarget and bTellsTargetConnection: a low target
    // voltage gives a warning, and a failed entry is followed by a query for its cause.
    static const CStk500v2Model model{"AVRISP mkII", SckTable::AvrispMk2, true, true};
    return model;
}

const CStk500v2Model& SerialModel()
{
    // With both flags false, Warning() stays empty and a target voltage of 0 is left out of
    // Identity().
    static const CStk500v2Model model{"STK500 v2 programmer", SckTable::Stk500, false, false};
    return model;
}

}  // namespace

std::unique_ptr<CConnection> OpenAvrispMk2(const CProgrammerChoice& choice)
{
    CAvrispMk2Unit unit;
    std::string strError;
    if (!ChooseAvrispMk2(choice.strPort, FindAvrispMk2s(), unit, strError))
        throw CProgrammerError(strError);
    platform::UsbError error = platform::UsbError::None;
    std::unique_ptr<platform::UsbDevice> pDevice =
        platform::CurrentMachine().Usb().Open(unit.info.nBus, unit.info.nAddress, error);
    if (error == platform::UsbError::AccessDenied)
        throw CProgrammerError(UsbNoAccessText("the AVRISP mkII", unit.info, AvrispMk2Identities()));
    // The unit was found by a separate listing, so it can disappear before this open.
    if (error == platform::UsbError::NoDevice)
        throw CProgrammerError("the AVRISP mkII at " + unit.Port() + " was unplugged as it was opened");
    if (error != platform::UsbError::None)
        throw CProgrammerError("the AVRISP mkII at " + unit.Port() +
                               " cannot be opened: " + platform::UsbErrorName(error));
    // Access can be denied here even after the open succeeded, hence the second check with the
    // same text.
    error = pDevice->Claim(1, 0);
    if (error == platform::UsbError::AccessDenied)
        throw CProgrammerError(UsbNoAccessText("the AVRISP mkII", unit.info, AvrispMk2Identities()));
    if (error != platform::UsbError::None)
        throw CProgrammerError("the AVRISP mkII at " + unit.Port() + " cannot be claimed (" +
                               platform::UsbErrorName(error) +
                               "): another program holds it; close that program, or unplug the unit and plug it in "
                               "again");
    auto pProgrammer = std::make_unique<CStk500v2Programmer>(
        std::make_unique<CAvrispMk2Transport>(std::move(pDevice), unit.Port()), Mk2Model());
    // Start must come before the connection is handed out: Identity() and Warning() only format
    // what it stored. If it throws, the unique_ptrs release the programmer, transport and device.
    pProgrammer->Start();
    return std::make_unique<CStk500v2Connection>(std::move(pProgrammer));
}

std::unique_ptr<CConnection> OpenStk500v2Serial(const CProgrammerChoice& choice)
{
    // Only absolute paths pass, so "usb" or "ttyACM0" is turned down before any port is opened.
    if (choice.strPort.empty() || choice.strPort[0] != '/')
        throw CProgrammerError(
            "an STK500 v2 programmer hangs on a serial port: give its path, as --port /dev/ttyACM0, not '" +
            choice.strPort + "'");
    std::unique_ptr<platform::SerialPort> pPort =
        platform::CurrentMachine().Serial().Open(choice.strPort, choice.nBaud);
    if (pPort == nullptr)
        throw CProgrammerError(platform::GetLastErrorDetail());
    auto pProgrammer = std::make_unique<CStk500v2Programmer>(
        std::make_unique<CStk500v2SerialTransport>(std::move(pPort), choice.strPort, choice.nBaud), SerialModel());
    pProgrammer->Start();
    return std::make_unique<CStk500v2Connection>(std::move(pProgrammer));
}
