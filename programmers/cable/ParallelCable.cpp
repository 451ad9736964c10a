#include "ParallelCable.h"

#include "ParallelException.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"

namespace {

class CParallelCable : public CConnection {
public:
    CParallelCable(const CProgrammerChoice& choice, int nPort)
        : m_nPort(nPort), m_link(m_port, *choice.pDelayBit, *choice.pDelayByte)
    {
        m_link.SetCable(choice.cable);
        try {
            m_port.Open(nPort);
        } catch (const CParallelException& e) {
            throw CProgrammerError(e.PortText(nPort));
        }
    }
    ~CParallelCable() override { m_port.Close(); }
    CParallelCable(const CParallelCable&) = delete;
    CParallelCable& operator=(const CParallelCable&) = delete;

    CProgrammer& Programmer() override { return m_link; }
    std::string Where() const override { return "LPT" + std::to_string(m_nPort); }

private:
    int m_nPort;
    CParallelPort m_port;
    CProgrammingLink m_link;
};

}  // namespace

std::unique_ptr<CConnection> OpenParallelCable(const CProgrammerChoice& choice)
{
    const std::string& strPort = choice.strPort;
    if (strPort.size() != 1 || strPort[0] < '1' || strPort[0] > '3')
        throw CProgrammerError("the \"" + choice.cable.strName +
                               "\" cable hangs on a parallel port: LPT1, LPT2 or LPT3 (--port 1, 2 or 3), not '" +
                               strPort + "'");
    return std::make_unique<CParallelCable>(choice, strPort[0] - '0');
}
