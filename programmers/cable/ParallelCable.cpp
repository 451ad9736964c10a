/*
 * Opens a parallel port and pairs it with a link that drives the chosen cable on it, handing out
 * both as one connection. OpenParallelCable checks the port's name and the constructor opens the
 * port; port exceptions from either reach the caller as CProgrammerError.
 */
#include "ParallelCable.h"

#include "Machine.h"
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
            // A failure to open is translated here already, so the handler in OpenParallelCable
            // deals with those raised earlier, while the members are set up.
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
    // Built from m_port, so it must stay declared after it: members are constructed in this order.
    CProgrammingLink m_link;
};

}  // namespace

std::unique_ptr<CConnection> OpenParallelCable(const CProgrammerChoice& choice)
{
    if (std::string strProblem = CablePortProblem(choice.cable, choice.strPort); !strProblem.empty())
        throw CProgrammerError(strProblem);
    // One character is the whole number: "2" gives 2.
    const int nPort = choice.strPort[0] - '0';
    try {
        return std::make_unique<CParallelCable>(choice, nPort);
    } catch (const CParallelException& e) {
        // The port layer's set-up found no LPT device at all; on a PC
        // without a parallel port, advice about its driver misleads.
        if (!platform::CurrentMachine().HasParallelPort())
            throw CProgrammerError("LPT" + std::to_string(nPort) +
                                   ": this PC has no parallel port ('quorix-cli programmers' lists the programmers "
                                   "attached)");
        throw CProgrammerError(e.PortText(nPort));
    }
}
