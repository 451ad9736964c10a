/*
 * Keeps a table of simulated serial ports, with links to them, and opens them as SerialPort
 * objects. Open resolves the link, checks the port's state and picks one of three results: a port
 * with modem lines only, the host's terminal port as it is, or a wrapper that sends bytes to the
 * terminal and line levels to the device. The two port classes here look their path up in the
 * table before each line request, so removing a port makes later requests fail. They also report
 * each request to CountRequest, which counts it and waits for its set cost.
 */
#include "SimulatedSerialPorts.h"

#include "Errors.h"
#include "Machine.h"

#include <cerrno>

namespace platform {

// A port whose device has modem lines only: bytes written go nowhere and
// none arrive, as on a cable of resistors.
class SimulatedModemPort : public SerialPort {
public:
    // The device is not owned and may be null; it learns the opening levels at once, before any
    // SetOutputs.
    SimulatedModemPort(SimulatedSerialPorts& ports, std::string strPath, SimulatedSerialDevice* pDevice)
        : m_ports(ports), m_strPath(std::move(strPath)), m_pDevice(pDevice)
    {
        if (m_pDevice != nullptr)
            m_pDevice->OnOutputsChanged(m_nLevels);
    }

    int Read(BYTE* /*pData*/, std::size_t /*nCount*/, DWORD dwTimeoutMs) override
    {
        // Nothing can arrive, so the whole time-out passes on the machine's clock and 0 bytes are
        // reported.
        CurrentMachine().Sleep(dwTimeoutMs);
        return 0;
    }
    bool Write(const BYTE* /*pData*/, std::size_t /*nCount*/) override { return true; }
    bool DiscardInput() override { return true; }

    bool SetOutputs(unsigned nLevels) override
    {
        // TIOCMSET for DTR and RTS, and a request of its own for the break,
        // each whenever it changes.
        if (!Present())
            return false;
        // The XOR leaves the lines that differ from the last levels, and the mask drops bits that
        // are not outputs.
        const unsigned nChanged = (nLevels ^ m_nLevels) & kModemOutputs;
        // The first call counts as a request even when it repeats the opening levels. A first call
        // with DTR, RTS and break set costs two requests; repeating it costs none.
        if (!m_bSet || (nChanged & (kLineDtr | kLineRts)) != 0)
            m_ports.CountRequest();
        if ((nChanged & kLineTxdBreak) != 0)
            m_ports.CountRequest();
        m_bSet = true;
        m_nLevels = nLevels & kModemOutputs;
        // The device is told on every successful call, even if no line changed, and after the
        // requests' cost has been waited out.
        if (m_pDevice != nullptr)
            m_pDevice->OnOutputsChanged(m_nLevels);
        return true;
    }

    bool ReadInputs(unsigned& nLevels) override
    {
        if (!Present())
            return false;
        m_ports.CountRequest();
        // With no device on the port, every input reads as low. On failure nLevels is left
        // untouched.
        nLevels = m_pDevice != nullptr ? m_pDevice->Inputs() : 0;
        return true;
    }

private:
    // Still plugged in: a port removed since it was opened fails every
    // request, as an unplugged adapter's does.
    bool Present() const
    {
        // Both path and device must match, so a port opened earlier also fails once its path has
        // been given to a different device.
        if (m_ports.Holds(m_strPath, m_pDevice))
            return true;
        SetLastError(EIO, SerialFailedAdvice(m_strPath, EIO));
        return false;
    }

    SimulatedSerialPorts& m_ports;
    std::string m_strPath;
    SimulatedSerialDevice* m_pDevice;
    // Opening raised DTR and RTS, as the kernel does.
    unsigned m_nLevels = kLineDtr | kLineRts;
    // Whether SetOutputs has succeeded in reaching the lines yet; until then m_nLevels is just the
    // state left by opening.
    bool m_bSet = false;
};

// A port whose device answers on a pseudo-terminal and has modem lines as
// well: bytes go through the terminal, DTR and RTS to the device itself.
class SimulatedTerminalPort : public SerialPort {
public:
    // pDevice must not be null, as it is used here without a test; Open checks that before it
    // builds this port.
    SimulatedTerminalPort(SimulatedSerialPorts& ports, std::string strPath, SimulatedSerialDevice* pDevice,
                          std::unique_ptr<SerialPort> pTerminal)
        : m_ports(ports), m_strPath(std::move(strPath)), m_pDevice(pDevice), m_pTerminal(std::move(pTerminal))
    {
        // Opening raised DTR and RTS, as the kernel does.
        m_pDevice->OnOutputsChanged(kLineDtr | kLineRts);
    }
    // Closing drops them (HUPCL).
    ~SimulatedTerminalPort() override
    {
        // A port that was removed or given another device while open makes no further call to its
        // old device.
        if (m_ports.Holds(m_strPath, m_pDevice))
            m_pDevice->OnOutputsChanged(0);
    }
    SimulatedTerminalPort(const SimulatedTerminalPort&) = delete;
    SimulatedTerminalPort& operator=(const SimulatedTerminalPort&) = delete;

    int Read(BYTE* pData, std::size_t nCount, DWORD dwTimeoutMs) override
    {
        return m_pTerminal->Read(pData, nCount, dwTimeoutMs);
    }
    bool Write(const BYTE* pData, std::size_t nCount) override { return m_pTerminal->Write(pData, nCount); }
    bool DiscardInput() override { return m_pTerminal->DiscardInput(); }

    bool SetOutputs(unsigned nLevels) override
    {
        if (!Present())
            return false;
        const unsigned nChanged = (nLevels ^ m_nLevels) & kModemOutputs;
        // Requests are counted as in SimulatedModemPort: DTR and RTS share one, the break has its
        // own, and the first call always pays for the former.
        if (!m_bSet || (nChanged & (kLineDtr | kLineRts)) != 0)
            m_ports.CountRequest();
        if ((nChanged & kLineTxdBreak) != 0)
            m_ports.CountRequest();
        m_bSet = true;
        m_nLevels = nLevels & kModemOutputs;
        m_pDevice->OnOutputsChanged(m_nLevels);
        return true;
    }

    bool ReadInputs(unsigned& nLevels) override
    {
        if (!Present())
            return false;
        m_ports.CountRequest();
        nLevels = m_pDevice->Inputs();
        return true;
    }

private:
    bool Present() const
    {
        if (m_ports.Holds(m_strPath, m_pDevice))
            return true;
        SetLastError(EIO, SerialFailedAdvice(m_strPath, EIO));
        return false;
    }

    SimulatedSerialPorts& m_ports;
    std::string m_strPath;
    SimulatedSerialDevice* m_pDevice;
    std::unique_ptr<SerialPort> m_pTerminal;
    unsigned m_nLevels = kLineDtr | kLineRts;
    bool m_bSet = false;
};

void SimulatedSerialPorts::Add(const std::string& strPath, State state, SimulatedSerialDevice* pDevice,
                               SerialPortInfo description)
{
    std::lock_guard lock(m_mutex);
    // The path in the description is overwritten, so Describe reports the path the port was added
    // under whatever the caller filled in. Adding an existing path replaces its entry.
    description.strPath = strPath;
    m_ports[strPath] = {state, pDevice, std::move(description)};
}

void SimulatedSerialPorts::Remove(const std::string& strPath)
{
    std::lock_guard lock(m_mutex);
    // Links to the path stay: opening one then fails with ENOENT until the port is added again.
    m_ports.erase(strPath);
}

void SimulatedSerialPorts::SetLineRequestUs(DWORD dwMicroseconds)
{
    std::lock_guard lock(m_mutex);
    m_dwLineRequestUs = dwMicroseconds;
}

std::uint64_t SimulatedSerialPorts::LineRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_nLineRequests;
}

bool SimulatedSerialPorts::Holds(const std::string& strPath, const SimulatedSerialDevice* pDevice) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(strPath);
    return it != m_ports.end() && it->second.pDevice == pDevice;
}

void SimulatedSerialPorts::CountRequest()
{
    DWORD dwCost = 0;
    {
        std::lock_guard lock(m_mutex);
        ++m_nLineRequests;
        dwCost = m_dwLineRequestUs;
    }
    // The wait comes after the lock is released, so a slow request on one port does not hold up
    // the table for others.
    if (dwCost != 0)
        WaitMicroseconds(dwCost);
}

std::unique_ptr<SerialPort> SimulatedSerialPorts::Open(const std::string& strPath, unsigned nBaud)
{
    Entry entry{};
    std::string strPort;
    {
        std::lock_guard lock(m_mutex);
        // The table is searched by the link's target, while the advice in the errors names the
        // path the caller asked for.
        strPort = Followed(strPath);
        const auto it = m_ports.find(strPort);
        if (it == m_ports.end()) {
            SetLastError(ENOENT, SerialOpenAdvice(strPath, ENOENT));
            return nullptr;
        }
        // A copy, so that the device and the host's ports are called below without holding the
        // lock.
        entry = it->second;
    }
    if (entry.state != State::Available) {
        // Available was ruled out above, so a state other than Busy is reported as a refusal of
        // access.
        const int nErrno = entry.state == State::Busy ? EBUSY : EACCES;
        SetLastError(static_cast<DWORD>(nErrno), SerialOpenAdvice(strPath, nErrno));
        return nullptr;
    }
    if (entry.pDevice == nullptr || entry.pDevice->TerminalPath().empty())
        return std::make_unique<SimulatedModemPort>(*this, strPort, entry.pDevice);
    std::unique_ptr<SerialPort> pPort = HostSerialPorts().Open(entry.pDevice->TerminalPath(), nBaud);
    if (pPort == nullptr)
        return nullptr;
    // The device hears of the opening only once its terminal has really been opened.
    entry.pDevice->OnOpened();
    // Without modem lines the terminal port is handed out bare, so its line requests are neither
    // counted nor checked against the table.
    if (!entry.pDevice->HasModemLines())
        return pPort;
    return std::make_unique<SimulatedTerminalPort>(*this, strPort, entry.pDevice, std::move(pPort));
}

std::vector<std::string> SimulatedSerialPorts::List()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    // Ports are listed in any state, busy ones included; links are not.
    for (const auto& [strPath, entry] : m_ports)
        paths.push_back(strPath);
    return paths;
}

SerialPortInfo SimulatedSerialPorts::Describe(const std::string& strPath)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(Followed(strPath));
    if (it == m_ports.end()) {
        // An unknown path is no error: the result carries the path as asked for and otherwise
        // default values.
        SerialPortInfo info;
        info.strPath = strPath;
        return info;
    }
    return it->second.description;
}

void SimulatedSerialPorts::AddLink(const std::string& strLink, const std::string& strTarget)
{
    std::lock_guard lock(m_mutex);
    m_links[strLink] = strTarget;
}

// Takes no lock, so the caller must hold m_mutex. One step only is followed: with a linked to b
// and b to c, a gives b. A path that is no link comes back unchanged, whether or not a port exists
// there.
std::string SimulatedSerialPorts::Followed(const std::string& strPath) const
{
    const auto it = m_links.find(strPath);
    return it == m_links.end() ? strPath : it->second;
}

std::string SimulatedSerialPorts::DeviceOf(const std::string& strPath)
{
    std::lock_guard lock(m_mutex);
    return Followed(strPath);
}

}  // namespace platform
