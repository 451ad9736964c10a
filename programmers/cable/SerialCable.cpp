#include "SerialCable.h"

#include "Errors.h"
#include "Machine.h"
#include "ProgrammingLink.h"
#include "SerialLineDriver.h"
#include "SerialPort.h"

namespace {

// The line speed means nothing to a cable that uses no data bits.
constexpr unsigned kUnusedBaud = 9600;

class CSerialCable : public CConnection {
public:
    CSerialCable(const CProgrammerChoice& choice, std::unique_ptr<platform::SerialPort> pPort)
        : m_strPath(choice.strPort),
          m_pPort(std::move(pPort)),
          m_lines(*m_pPort, choice.cable),
          m_link(m_lines, *choice.pDelayBit, *choice.pDelayByte)
    {
        // Opening the port raised DTR and RTS: the cable's lines to rest at
        // once, before the chip takes them for anything.
        m_lines.SetIdle();
    }
    CSerialCable(const CSerialCable&) = delete;
    CSerialCable& operator=(const CSerialCable&) = delete;

    CProgrammer& Programmer() override { return m_link; }
    std::string Where() const override { return m_strPath; }

private:
    std::string m_strPath;
    std::unique_ptr<platform::SerialPort> m_pPort;
    CSerialLineDriver m_lines;
    CProgrammingLink m_link;
};

}  // namespace

std::unique_ptr<CConnection> OpenSerialCable(const CProgrammerChoice& choice)
{
    if (std::string strProblem = CablePortProblem(choice.cable, choice.strPort); !strProblem.empty())
        throw CProgrammerError(strProblem);
    std::unique_ptr<platform::SerialPort> pPort = platform::CurrentMachine().Serial().Open(choice.strPort, kUnusedBaud);
    if (pPort == nullptr)
        throw CProgrammerError(platform::GetLastErrorDetail());
    return std::make_unique<CSerialCable>(choice, std::move(pPort));
}
