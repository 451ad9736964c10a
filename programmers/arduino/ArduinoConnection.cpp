/*
 * Opens the serial port, hands it to a CArduinoIsp and lets that get in sync before anything is
 * returned, so a caller never holds a connection to a silent board. Each failure on the way is
 * thrown as CProgrammerError.
 */
#include "ArduinoConnection.h"

#include "ArduinoIsp.h"
#include "Errors.h"
#include "Machine.h"

namespace {

class CArduinoConnection : public CConnection {
public:
    explicit CArduinoConnection(std::unique_ptr<CArduinoIsp> pIsp) : m_pIsp(std::move(pIsp)) {}

    CProgrammer& Programmer() override { return *m_pIsp; }
    std::string Where() const override { return m_pIsp->Path(); }

private:
    std::unique_ptr<CArduinoIsp> m_pIsp;
};

}  // namespace

std::unique_ptr<CConnection> OpenArduino(const CProgrammerChoice& choice)
{
    if (choice.strPort.empty() || choice.strPort[0] != '/')
        throw CProgrammerError("an Arduino hangs on a serial port: give its path, as --port /dev/ttyACM0, not '" +
                               choice.strPort + "'");
    std::unique_ptr<platform::SerialPort> pPort =
        platform::CurrentMachine().Serial().Open(choice.strPort, choice.nBaud);
    if (pPort == nullptr)
        throw CProgrammerError(platform::GetLastErrorDetail());
    auto pIsp = std::make_unique<CArduinoIsp>(std::move(pPort), choice.strPort);
    // If this throws, pIsp closes the port as it unwinds; its destructor sends nothing, as
    // programming mode was not yet entered.
    pIsp->Start(choice.nBaud);
    return std::make_unique<CArduinoConnection>(std::move(pIsp));
}
