// The window's choice of programmer: the parallel port's cable, a USBasp
// stick, a USBtinyISP, an AVRISP mkII, or a serial port with an Arduino
// board's own bootloader, an Arduino with the ISP sketch, an STK500 v2
// programmer or a serial cable on it; how the context menu offers them
// (each serial port named with what the kernel says hangs on it), how the
// settings keep the choice, and opening the one that is not the parallel
// port's cable at each operation.
//
// The settings keep the parallel port's cable in CABLE whatever is chosen,
// as the terminal tool reads it with LPT PORT; a serial cable's row has a
// key of its own, SERIAL CABLE, so that neither is ever driven on the
// other's port.
#include "QuorixDlg.h"

#include "Machine.h"
#include "MessageBox.h"
#include "PrivateProfile.h"
#include "WinApp.h"

#include <QMenu>

#include <algorithm>

namespace {
const QString kSection = QStringLiteral("Quorix");
const QString kCable = QStringLiteral("CABLE");
const QString kCablesSection = QStringLiteral("Cables");
const QString kProgrammer = QStringLiteral("PROGRAMMER");
const QString kProgrammerPort = QStringLiteral("PROGRAMMER PORT");
const QString kSerialCable = QStringLiteral("SERIAL CABLE");

// "" when strPort is a serial port here now, else what is wrong, naming it.
std::string SerialPortError(const std::string& strPort, const std::vector<CAttachedProgrammer>& ports)
{
    if (strPort.empty())
        return "PROGRAMMER PORT is empty: an Arduino or a serial cable is chosen with its serial port.";
    if (std::any_of(ports.begin(), ports.end(),
                    [&strPort](const CAttachedProgrammer& port) { return port.strPort == strPort; }))
        return {};
    std::string strPresent;
    for (const CAttachedProgrammer& port : ports)
        strPresent += (strPresent.empty() ? "" : ", ") + port.strPort;
    return "PROGRAMMER PORT=" + strPort + ": no serial port of that name is here now (" +
           (strPresent.empty() ? std::string("there is none") : "there are " + strPresent) + ").";
}

// "" when the row of that name is a cable for this connector; else what is
// wrong, naming the key it was stored under.
std::string CableOnError(const QString& strKey, const std::string& strName, CableConnector connector,
                         std::span<const CableInfo> custom, CableInfo& cable)
{
    const std::string strKeyText = strKey.toStdString();
    if (std::string strError = ChooseCable(strName, custom, cable); !strError.empty())
        return strKeyText + ": " + strError;
    if (cable.connector == connector)
        return {};
    return strKeyText + "=" + strName + " is a cable for " + ConnectorText(cable.connector) + ", and " + strKeyText +
           " takes one for " + ConnectorText(connector) + ": the window's menu offers each cable for the port it fits.";
}
}  // namespace

void CQuorixDlg::LoadCableSetting()
{
    const CPrivateProfile profile(AfxGetApp()->GetProfilePath());
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [strName, strPins] : profile.Entries(kCablesSection))
        entries.emplace_back(strName.toStdString(), strPins.toStdString());
    m_customCables.clear();
    std::string strError = ReadCustomCables(entries, m_customCables);
    CableInfo cable;
    const std::string strStored = profile.GetString(kSection, kCable, QString()).toStdString();
    if (std::string strChoice = CableOnError(kCable, strStored, CableConnector::Parallel, m_customCables, cable);
        !strChoice.empty()) {
        strError += (strError.empty() ? "" : "\n") + strChoice;
        cable = DefaultCable();
    }
    m_link.SetCable(cable);
    DescribePorts();
    if (!strError.empty())
        AfxMessageBox(QString::fromStdString(profile.Path().toStdString() + ":\n" + strError + "\nUsing the \"" +
                                             cable.strName +
                                             "\" cable until another is chosen from the window's menu."));
}

void CQuorixDlg::OnCable(const std::string& strName)
{
    CableInfo cable;
    if (!CableOnError(kCable, strName, CableConnector::Parallel, m_customCables, cable).empty())
        return;
    m_link.SetCable(cable);
    CPrivateProfile(AfxGetApp()->GetProfilePath()).WriteString(kSection, kCable, QString::fromStdString(strName));
    m_programmer = ProgrammerKind::Cable;
    m_serialCable.reset();
    m_strProgrammerPort.clear();
    m_pConnection.reset();
    m_device.UseCable();
    StoreProgrammerChoice();
    DescribePorts();
}

void CQuorixDlg::LoadProgrammerSetting()
{
    const CPrivateProfile profile(AfxGetApp()->GetProfilePath());
    const std::string strStored = profile.GetString(kSection, kProgrammer, QString()).toStdString();
    const std::string strPort = profile.GetString(kSection, kProgrammerPort, QString()).toStdString();
    const std::string strSerialCable = profile.GetString(kSection, kSerialCable, QString()).toStdString();
    ProgrammerKind kind = ProgrammerKind::Cable;
    std::optional<CableInfo> serialCable;
    std::string strError;
    if (!strStored.empty() && !ParseProgrammerKind(strStored, kind))
        strError = "PROGRAMMER=" + strStored +
                   " is no programmer the window knows: it takes cable, usbasp, arduino, usbtiny, avrispmkii, "
                   "stk500v2 or bootloader.";
    else if (kind == ProgrammerKind::Cable && !strSerialCable.empty())
        strError =
            CableOnError(kSerialCable, strSerialCable, CableConnector::Serial, m_customCables, serialCable.emplace());
    // A serial port is only taken as it is now: a board or adapter that has
    // gone must not leave the window opening whatever came in its place.
    const bool bOnSerialPort = kind == ProgrammerKind::Arduino || kind == ProgrammerKind::Stk500v2 ||
                               kind == ProgrammerKind::Bootloader || serialCable;
    if (strError.empty() && bOnSerialPort)
        strError = SerialPortError(strPort, AttachedProgrammers(ProgrammerKind::Arduino));
    if (!strError.empty()) {
        AfxMessageBox(QString::fromStdString(profile.Path().toStdString() + ":\n" + strError +
                                             "\nUsing the parallel port's cable until another programmer is chosen "
                                             "from the window's menu."));
        DescribePorts();
        return;
    }
    if (IsUsbKind(kind))
        UseOtherProgrammer(kind, strPort.empty() ? std::string("usb") : strPort, std::nullopt);
    else if (bOnSerialPort)
        UseOtherProgrammer(kind, strPort, serialCable);
    DescribePorts();
}

void CQuorixDlg::OnUsbProgrammer(ProgrammerKind kind, const std::string& strPort)
{
    UseOtherProgrammer(kind, strPort, std::nullopt);
    StoreProgrammerChoice();
    DescribePorts();
}

void CQuorixDlg::OnArduino(const std::string& strPort)
{
    UseOtherProgrammer(ProgrammerKind::Arduino, strPort, std::nullopt);
    StoreProgrammerChoice();
    DescribePorts();
}

void CQuorixDlg::OnBootloader(const std::string& strPort)
{
    UseOtherProgrammer(ProgrammerKind::Bootloader, strPort, std::nullopt);
    StoreProgrammerChoice();
    DescribePorts();
    // What it cannot do is told before the first button is pressed.
    SetStatus(ProgrammerText() + ": no chip erase (each page is erased as it is written), no fuse or lock bit writes");
}

void CQuorixDlg::OnStk500v2(const std::string& strPort)
{
    UseOtherProgrammer(ProgrammerKind::Stk500v2, strPort, std::nullopt);
    StoreProgrammerChoice();
    DescribePorts();
}

void CQuorixDlg::OnSerialCable(const std::string& strName, const std::string& strPort)
{
    CableInfo cable;
    if (!CableOnError(kSerialCable, strName, CableConnector::Serial, m_customCables, cable).empty())
        return;
    UseOtherProgrammer(ProgrammerKind::Cable, strPort, cable);
    StoreProgrammerChoice();
    DescribePorts();
}

void CQuorixDlg::UseOtherProgrammer(ProgrammerKind kind, const std::string& strPort,
                                    const std::optional<CableInfo>& serialCable)
{
    m_pConnection.reset();
    m_programmer = kind;
    m_strProgrammerPort = strPort;
    m_serialCable = serialCable;
    m_device.UseProgrammer(nullptr);
}

bool CQuorixDlg::UsesParallelCable() const { return m_programmer == ProgrammerKind::Cable && !m_serialCable; }

void CQuorixDlg::StoreProgrammerChoice()
{
    const CPrivateProfile profile(AfxGetApp()->GetProfilePath());
    QString strWhy;
    // Every key written, emptied where it does not apply: a port or a
    // serial cable left from an earlier choice must not come back with the
    // next start.
    const QString strSerialCable = m_serialCable ? QString::fromStdString(m_serialCable->strName) : QString();
    if (!profile.WriteString(kSection, kSerialCable, strSerialCable, &strWhy) ||
        !profile.WriteString(kSection, kProgrammerPort, QString::fromStdString(m_strProgrammerPort), &strWhy) ||
        !profile.WriteString(kSection, kProgrammer, QString::fromLatin1(ProgrammerKindName(m_programmer)), &strWhy))
        AfxMessageBox(QStringLiteral("%1:\nThe programmer could not be saved: %2.\nQuorix uses it until it is "
                                     "closed; the next start will not know of this choice.")
                          .arg(profile.Path())
                          .arg(strWhy));
}

std::string CQuorixDlg::ProgrammerText() const
{
    switch (m_programmer) {
    case ProgrammerKind::Usbasp:
        return "Programmer: USBasp at " + m_strProgrammerPort;
    case ProgrammerKind::Usbtiny:
        return "Programmer: USBtinyISP at " + m_strProgrammerPort;
    case ProgrammerKind::Arduino:
        return "Programmer: Arduino on " + m_strProgrammerPort;
    case ProgrammerKind::AvrispMk2:
        return "Programmer: AVRISP mkII at " + m_strProgrammerPort;
    case ProgrammerKind::Stk500v2:
        return "Programmer: STK500 v2 programmer on " + m_strProgrammerPort;
    case ProgrammerKind::Bootloader:
        return "Programmer: Arduino bootloader on " + m_strProgrammerPort;
    case ProgrammerKind::Cable:
        break;
    }
    if (m_serialCable)
        return "Cable: " + m_serialCable->strName + " on " + m_strProgrammerPort + " (" + m_serialCable->PinsText() +
               ")";
    if (!platform::CurrentMachine().HasParallelPort())
        return "No programmer: this PC has no parallel port, and no other programmer is chosen";
    const CableInfo& cable = m_link.Cable();
    return "Cable: " + cable.strName + " (" + cable.PinsText() + ")";
}

void CQuorixDlg::OpenOtherProgrammer()
{
    // Opened anew for every operation: a stick or board plugged in again
    // since the last one is found where it is now, and a serial port is
    // left free between operations for other programs.
    m_device.UseProgrammer(nullptr);
    m_pConnection.reset();
    CProgrammerChoice choice;
    choice.kind = m_programmer;
    choice.strPort = m_strProgrammerPort;
    choice.nBaud = DefaultBaud(m_programmer);
    if (m_serialCable)
        choice.cable = *m_serialCable;
    choice.pDelayBit = &m_nDelayBit;
    choice.pDelayByte = &m_nDelayByte;
    try {
        m_pConnection = OpenProgrammer(choice);
        m_device.UseProgrammer(&m_pConnection->Programmer());
    } catch (const CProgrammerError& error) {
        AfxMessageBox(QString::fromStdString(error.what()), MB_ICONSTOP);
    }
}

std::vector<CableInfo> CQuorixDlg::CableMenuOrder() const
{
    // The parallel port's cables; a serial cable is chosen with its port.
    std::vector<CableInfo> cables = {m_link.Cable()};
    for (const CableInfo& cable : m_customCables) {
        if (cable.strName != m_link.Cable().strName && cable.connector == CableConnector::Parallel)
            cables.push_back(cable);
    }
    for (const CableInfo& cable : CablesOn(CableConnector::Parallel)) {
        if (cable.strName != m_link.Cable().strName)
            cables.push_back(cable);
    }
    return cables;
}

std::vector<CableInfo> CQuorixDlg::SerialCables() const
{
    std::vector<CableInfo> cables;
    std::copy_if(m_customCables.begin(), m_customCables.end(), std::back_inserter(cables),
                 [](const CableInfo& cable) { return cable.connector == CableConnector::Serial; });
    const std::vector<CableInfo> table = CablesOn(CableConnector::Serial);
    cables.insert(cables.end(), table.begin(), table.end());
    return cables;
}

void CQuorixDlg::AddProgrammerMenu(QMenu& menu)
{
    QMenu* pCables = menu.addMenu(QStringLiteral("&Cable"));
    const bool bParallelPort = platform::CurrentMachine().HasParallelPort();
    if (!bParallelPort)
        pCables->addAction(QStringLiteral("No parallel port on this PC: its cables cannot be used"))->setEnabled(false);
    for (const CableInfo& cable : CableMenuOrder()) {
        QAction* pCable = pCables->addAction(QString::fromStdString(cable.strName));
        pCable->setCheckable(true);
        pCable->setChecked(UsesParallelCable() && bParallelPort && cable.strName == m_link.Cable().strName);
        pCable->setEnabled(bParallelPort);
        pCable->setToolTip(QString::fromStdString(cable.PinsText()));
        connect(pCable, &QAction::triggered, this, [this, strName = cable.strName] { OnCable(strName); });
    }
    // Then the USB programmers plugged in now, and the one chosen even when
    // it is not.
    struct UsbMenuKind {
        ProgrammerKind kind;
        const char* pszPrefix;  // before what the list says of one
        const char* pszTitle;
    };
    constexpr UsbMenuKind kUsbKinds[] = {{ProgrammerKind::Usbasp, "USBasp ", "USBasp"},
                                         {ProgrammerKind::Usbtiny, "USBtinyISP ", "USBtinyISP"},
                                         {ProgrammerKind::AvrispMk2, "", "AVRISP mkII"}};
    std::vector<std::pair<ProgrammerKind, CAttachedProgrammer>> units;
    for (const UsbMenuKind& usb : kUsbKinds) {
        for (const CAttachedProgrammer& unit : AttachedProgrammers(usb.kind))
            units.emplace_back(usb.kind, CAttachedProgrammer{unit.strPort, usb.pszPrefix + unit.strText});
        if (m_programmer == usb.kind && std::none_of(units.begin(), units.end(), [this](const auto& unit) {
                return unit.second.strPort == m_strProgrammerPort;
            }))
            units.emplace_back(usb.kind,
                               CAttachedProgrammer{m_strProgrammerPort, std::string(usb.pszTitle) + " " +
                                                                            m_strProgrammerPort + " (not plugged in)"});
    }
    if (!units.empty())
        pCables->addSeparator();
    for (const auto& [kind, unit] : units) {
        QAction* pUnit = pCables->addAction(QString::fromStdString(unit.strText));
        pUnit->setCheckable(true);
        pUnit->setChecked(m_programmer == kind && unit.strPort == m_strProgrammerPort);
        connect(pUnit, &QAction::triggered, this,
                [this, kindOf = kind, strPort = unit.strPort] { OnUsbProgrammer(kindOf, strPort); });
    }
    AddSerialPortMenus(*pCables);
    if (!bParallelPort && UsesParallelCable()) {
        pCables->addSeparator();
        pCables->addAction(QStringLiteral("No programmer found: plug one in"))->setEnabled(false);
    }
}

void CQuorixDlg::AddSerialPortMenus(QMenu& menu)
{
    // Every serial port present, and the one chosen even when it has gone;
    // what hangs on a port cannot be told, so each offers all it may be.
    std::vector<CAttachedProgrammer> ports = AttachedProgrammers(ProgrammerKind::Arduino);
    const bool bSerialChosen = m_programmer == ProgrammerKind::Arduino || m_programmer == ProgrammerKind::Stk500v2 ||
                               m_programmer == ProgrammerKind::Bootloader || m_serialCable.has_value();
    if (bSerialChosen && std::none_of(ports.begin(), ports.end(), [this](const CAttachedProgrammer& port) {
            return port.strPort == m_strProgrammerPort;
        }))
        ports.push_back({m_strProgrammerPort, m_strProgrammerPort + " (not plugged in)"});
    if (!ports.empty())
        menu.addSeparator();
    const std::vector<CableInfo> cables = SerialCables();
    for (const CAttachedProgrammer& port : ports) {
        QMenu* pPort = menu.addMenu(QString::fromStdString(port.strText));
        const bool bThisPort = bSerialChosen && port.strPort == m_strProgrammerPort;
        QAction* pBootloader = pPort->addAction(QString::fromStdString("Arduino bootloader on " + port.strPort));
        pBootloader->setCheckable(true);
        pBootloader->setChecked(bThisPort && m_programmer == ProgrammerKind::Bootloader);
        pBootloader->setToolTip(
            QStringLiteral("The board's own bootloader writes its sketch: Uno, Nano, Pro Mini, "
                           "Mega 2560"));
        connect(pBootloader, &QAction::triggered, this, [this, strPort = port.strPort] { OnBootloader(strPort); });
        QAction* pArduino = pPort->addAction(QString::fromStdString("Arduino (ISP sketch) on " + port.strPort));
        pArduino->setCheckable(true);
        pArduino->setChecked(bThisPort && m_programmer == ProgrammerKind::Arduino);
        connect(pArduino, &QAction::triggered, this, [this, strPort = port.strPort] { OnArduino(strPort); });
        for (const CableInfo& cable : cables) {
            QAction* pCable = pPort->addAction(QString::fromStdString(cable.strName + " on " + port.strPort));
            pCable->setCheckable(true);
            pCable->setChecked(bThisPort && m_serialCable && m_serialCable->strName == cable.strName);
            pCable->setToolTip(QString::fromStdString(cable.PinsText()));
            connect(pCable, &QAction::triggered, this,
                    [this, strName = cable.strName, strPort = port.strPort] { OnSerialCable(strName, strPort); });
        }
        QAction* pStk500v2 = pPort->addAction(QString::fromStdString("STK500 v2 programmer on " + port.strPort));
        pStk500v2->setCheckable(true);
        pStk500v2->setChecked(bThisPort && m_programmer == ProgrammerKind::Stk500v2);
        connect(pStk500v2, &QAction::triggered, this, [this, strPort = port.strPort] { OnStk500v2(strPort); });
    }
}
